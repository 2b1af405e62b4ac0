# Warnings for our own targets, and sanitizers for the whole build (DPF included,
# so that a sanitized test host can load a sanitized plug-in).

function(tessaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(TESSARO_SANITIZE)
  add_compile_options(-fsanitize=${TESSARO_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TESSARO_SANITIZE})
  if(TESSARO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Globs every source of the calling folder; new files are picked up at build time.
macro(tessaro_glob_sources var)
  file(GLOB ${var} CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(SORT ${var})
endmacro()
