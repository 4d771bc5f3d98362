# corvel_embed_table(OUTPUT <cpp> FUNCTION <qualified name> ENTRIES <key> <file> ...)
# Generates a source file defining `const corvel::EmbeddedTable& <FUNCTION>()`,
# mapping each key to the bytes of its file as they stand at build time.
set(CORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(corvel_embed_table)
  cmake_parse_arguments(ARG "" "OUTPUT;FUNCTION" "ENTRIES" ${ARGN})
  set(files "")
  set(keys "")
  list(LENGTH ARG_ENTRIES n)
  math(EXPR last "${n} - 1")
  if(n GREATER 0)  # an empty table is a table too
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET ARG_ENTRIES ${i} key)
      list(GET ARG_ENTRIES ${j} file)
      list(APPEND keys ${key})
      list(APPEND files ${file})
    endforeach()
  endif()
  string(REPLACE ";" "|" keys_arg "${keys}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${ARG_OUTPUT}" "-DFUNCTION=${ARG_FUNCTION}"
            "-DKEYS=${keys_arg}" "-DFILES=${files_arg}" -P ${CORVEL_EMBED_SCRIPT}
    DEPENDS ${files} ${CORVEL_EMBED_SCRIPT}
    VERBATIM)
  # Byte arrays with the same names in every table, and nothing to share
  # with other sources.
  set_source_files_properties(${ARG_OUTPUT} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# corvel_brotli(<input> <output>): compress a file at build time.
function(corvel_brotli input output)
  find_program(BROTLI_TOOL brotli REQUIRED)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${BROTLI_TOOL} --best --force --output=${output} ${input}
    DEPENDS ${input}
    VERBATIM)
endfunction()

# corvel_embed_pages(<cpp>): the shell's own pages, every ui/*.html, each
# compressed and compiled in under "/<name>" as corvel::embedded_assets().
function(corvel_embed_pages output)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.html)
  set(entries "")
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    set(compressed ${CMAKE_BINARY_DIR}/generated/${name}.br)
    corvel_brotli(${page} ${compressed})
    list(APPEND entries /${name} ${compressed})
  endforeach()
  corvel_embed_table(OUTPUT ${output} FUNCTION corvel::embedded_assets ENTRIES ${entries})
endfunction()
