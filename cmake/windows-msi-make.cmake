# Makes the Windows installer from a staged program folder with msitools:
# packaging/windows/corvel.wxs plus a component for every staged file, built by
# wixl, then what wixl cannot write added with msibuild. Run as a script
# (build/windows/packaging/make-msi.cmake sets the product's values and
# includes this file):
#
#   cmake -D CORVEL_MSI_STAGE=<folder> -D CORVEL_MSI_VERSION=1.2.1
#         -D CORVEL_MSI_OUTPUT=<file.msi> -P build/windows/packaging/make-msi.cmake
#
# Also set by the including file: CORVEL_MSI_WXS, CORVEL_MSI_ICON,
# CORVEL_MSI_DISPLAY_NAME, CORVEL_MSI_MANUFACTURER, CORVEL_MSI_EXECUTABLE,
# CORVEL_MSI_IDENTIFIER, CORVEL_MSI_UPGRADE_CODE.

foreach(name STAGE VERSION OUTPUT WXS ICON DISPLAY_NAME MANUFACTURER EXECUTABLE IDENTIFIER UPGRADE_CODE)
  if(NOT DEFINED CORVEL_MSI_${name} OR CORVEL_MSI_${name} STREQUAL "")
    message(FATAL_ERROR "make-msi: CORVEL_MSI_${name} is not set")
  endif()
endforeach()
if(NOT EXISTS "${CORVEL_MSI_STAGE}/${CORVEL_MSI_EXECUTABLE}.exe")
  message(FATAL_ERROR "make-msi: no ${CORVEL_MSI_EXECUTABLE}.exe in ${CORVEL_MSI_STAGE}")
endif()
foreach(tool wixl wixl-heat msibuild)
  string(MAKE_C_IDENTIFIER ${tool} var)
  find_program(${var} ${tool})
  if(NOT ${var})
    message(FATAL_ERROR "make-msi: ${tool} not found (Debian's wixl and msitools; scripts/bootstrap installs them)")
  endif()
endforeach()

# One product code per version, the same whenever that version is built: a
# package built again is the same product to Windows Installer, never a second
# one beside it.
string(UUID product_code NAMESPACE ${CORVEL_MSI_UPGRADE_CODE} NAME "${CORVEL_MSI_VERSION}" TYPE SHA1 UPPER)

get_filename_component(output "${CORVEL_MSI_OUTPUT}" ABSOLUTE)
set(work "${output}.parts")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# Every staged file but the program, which the authoring holds with its
# shortcut; the components' GUIDs follow from their paths.
file(GLOB_RECURSE staged RELATIVE "${CORVEL_MSI_STAGE}" LIST_DIRECTORIES false "${CORVEL_MSI_STAGE}/*")
list(REMOVE_ITEM staged "${CORVEL_MSI_EXECUTABLE}.exe")
list(SORT staged)
list(JOIN staged "\n" staged_lines)
file(WRITE "${work}/staged.txt" "${staged_lines}\n")
execute_process(COMMAND ${wixl_heat} --prefix "" --directory-ref INSTALLDIR --component-group Staged
                        --var var.StageDir --win64
  INPUT_FILE "${work}/staged.txt" OUTPUT_FILE "${work}/staged.wxs" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-msi: wixl-heat failed")
endif()

# The values the authoring refers to. A file, not wixl's -D: wixl reads its
# arguments as ASCII, which cannot hold the display name.
file(RELATIVE_PATH stage_dir "${work}" "${CORVEL_MSI_STAGE}")
file(COPY_FILE "${CORVEL_MSI_ICON}" "${work}/corvel.ico")
set(values "")
foreach(pair "Version=${CORVEL_MSI_VERSION}" "ProductCode=${product_code}"
    "UpgradeCode=${CORVEL_MSI_UPGRADE_CODE}" "DisplayName=${CORVEL_MSI_DISPLAY_NAME}"
    "Manufacturer=${CORVEL_MSI_MANUFACTURER}" "Executable=${CORVEL_MSI_EXECUTABLE}"
    "StageDir=${stage_dir}" "IconFile=corvel.ico" "Win64=yes")
  string(APPEND values "  <?define ${pair}?>\n")
endforeach()
file(WRITE "${work}/corvel-values.wxi"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${values}</Include>\n")
# Both sources see them (wixl's variables belong to the file that defines them).
file(READ "${work}/staged.wxs" heat)
string(REGEX REPLACE "(<Wix[^>]*>)" "\\1\n  <?include corvel-values.wxi?>" heat "${heat}")
file(WRITE "${work}/staged.wxs" "${heat}")

# libmsi writes the database's strings in the code page of the Windows
# language it is told (the display name needs 950); msibuild then records that
# code page in the database, where Windows Installer reads it. wixl finds the
# files relative to the folder it runs in.
set(in_code_page ${CMAKE_COMMAND} -E env WINDOWS_LANGUAGE=zh_TW)
execute_process(COMMAND ${in_code_page} ${wixl} --arch x64 -I "${work}" -o corvel.msi
    "${CORVEL_MSI_WXS}" staged.wxs
  WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-msi: wixl failed")
endif()

# What wixl cannot write: the database's code page, and the shortcut's
# application user model ID (the one the program gives its process; wixl has
# no element for shortcut properties).
string(ASCII 13 cr)
set(nl "${cr}\n")
file(WRITE "${work}/_ForceCodepage.idt" "${nl}${nl}950\t_ForceCodepage${nl}")
file(WRITE "${work}/MsiShortcutProperty.idt"
  "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue${nl}"
  "s72\ts72\ts0\ts0${nl}"
  "MsiShortcutProperty\tMsiShortcutProperty${nl}"
  "StartMenuShortcutAppId\tStartMenuShortcut\tSystem.AppUserModel.ID\t${CORVEL_MSI_IDENTIFIER}${nl}")
execute_process(COMMAND ${in_code_page} ${msibuild} "${work}/corvel.msi"
    -i "${work}/_ForceCodepage.idt" -i "${work}/MsiShortcutProperty.idt"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make-msi: msibuild failed")
endif()

file(RENAME "${work}/corvel.msi" "${output}")
file(REMOVE_RECURSE "${work}")
