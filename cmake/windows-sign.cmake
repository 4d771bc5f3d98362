# Authenticode signatures with osslsigncode, made only when the environment
# names a certificate:
#
#   CORVEL_SIGN_PKCS12         the PKCS#12 file (.p12/.pfx) with the key and its chain
#   CORVEL_SIGN_PASSWORD       its password (empty when unset)
#   CORVEL_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
#
# Without CORVEL_SIGN_PKCS12 nothing is signed. With it, a signature that
# cannot be made stops the packaging: a release meant to be signed never goes
# out unsigned.

# Whether corvel_sign will sign.
function(corvel_signing_requested out)
  if("$ENV{CORVEL_SIGN_PKCS12}" STREQUAL "")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# corvel_sign(DESCRIPTION <program name> WORK <private folder> FILES <file>...)
# signs each file in place (SHA-256). The password reaches osslsigncode in a
# file of WORK readable by its owner alone, never on a command line.
function(corvel_sign)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DESCRIPTION;WORK" "FILES")
  corvel_signing_requested(requested)
  if(NOT requested)
    return()
  endif()
  set(certificate "$ENV{CORVEL_SIGN_PKCS12}")
  if(NOT EXISTS "${certificate}")
    message(FATAL_ERROR "CORVEL_SIGN_PKCS12 names ${certificate}, which does not exist")
  endif()
  find_program(osslsigncode osslsigncode)
  if(NOT osslsigncode)
    message(FATAL_ERROR "osslsigncode not found (scripts/bootstrap installs it)")
  endif()

  set(timestamp "")
  if(NOT "$ENV{CORVEL_SIGN_TIMESTAMP_URL}" STREQUAL "")
    set(timestamp -ts "$ENV{CORVEL_SIGN_TIMESTAMP_URL}")
  endif()

  set(password "")
  set(password_file "${arg_WORK}/signing-password")
  if(NOT "$ENV{CORVEL_SIGN_PASSWORD}" STREQUAL "")
    file(MAKE_DIRECTORY "${arg_WORK}")
    file(REMOVE "${password_file}")
    file(TOUCH "${password_file}")
    file(CHMOD "${password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE "${password_file}" "$ENV{CORVEL_SIGN_PASSWORD}")
    set(password -readpass "${password_file}")
  endif()

  foreach(file IN LISTS arg_FILES)
    file(REMOVE "${file}.signed")
    execute_process(COMMAND ${osslsigncode} sign -pkcs12 "${certificate}" ${password}
        -h sha256 -n "${arg_DESCRIPTION}" ${timestamp} -in "${file}" -out "${file}.signed"
      RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(failed)
      file(REMOVE "${password_file}" "${file}.signed")
      message(FATAL_ERROR "Could not sign ${file}:\n${said}")
    endif()
    file(RENAME "${file}.signed" "${file}")
    message(STATUS "Signed ${file}")
  endforeach()
  file(REMOVE "${password_file}")
endfunction()
