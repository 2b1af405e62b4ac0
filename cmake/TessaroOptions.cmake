# Warnings for our own targets; for the whole build (DPF included) the build
# paths kept out of the binaries, and sanitizers (so that a sanitized test host
# can load a sanitized plug-in).

function(tessaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TESSARO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The folders the build runs in stay out of the binaries (__FILE__ in DPF's
# assertions, the debug information), so that the same source and packages give
# the same plug-ins wherever they are built. The build folder's map comes last:
# it wins where the build folder lies inside the source folder.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")

if(TESSARO_SANITIZE)
  add_compile_options(-fsanitize=${TESSARO_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${TESSARO_SANITIZE})
  if(TESSARO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# tessaro_debug_checks(target NAME doc): an option NAME, on by default in debug
# builds and in the sanitizer builds, that defines NAME as 1 or 0 for the
# target and its users.
function(tessaro_debug_checks target name doc)
  set(_default OFF)
  if(TESSARO_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(_default ON)
  endif()
  option(${name} "${doc}" ${_default})
  if(${name})
    target_compile_definitions(${target} PUBLIC ${name}=1)
  else()
    target_compile_definitions(${target} PUBLIC ${name}=0)
  endif()
endfunction()

# Globs every source of the calling folder; new files are picked up at build time.
macro(tessaro_glob_sources var)
  file(GLOB ${var} CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  list(SORT ${var})
endmacro()
