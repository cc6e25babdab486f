# Turns a text file of data/ into a C++ source holding it as a string constant,
# so that the programs carry their shipped rows and need no data folder at run time.
function(kvnt_embed_text out_var)
  set(sources)
  foreach(input IN LISTS ARGN)
    get_filename_component(name ${input} NAME_WE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake
      DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedTextRun.cmake
      VERBATIM)
    list(APPEND sources ${output})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
