# Compiles data files into the program: each input becomes a byte array in a
# generated source, regenerated whenever the input changes.
set(TALLOWIN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_one.cmake)

# embed_files(<target> <namespace-qualified list variable prefix> FILES f1 f2 ...)
# Generates one source per file defining
#   extern const std::string_view <symbol>;   with symbol = embedded_<stem>
# where non-alphanumeric characters of the stem become '_'.
function(embed_files target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  foreach(input IN LISTS ARG_FILES)
    get_filename_component(stem ${input} NAME)
    string(MAKE_C_IDENTIFIER "embedded_${stem}" symbol)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -P ${TALLOWIN_EMBED_SCRIPT}
      DEPENDS ${input} ${TALLOWIN_EMBED_SCRIPT}
      COMMENT "Embedding ${stem}")
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()
