# DPF comes from Debian's dpf-source package. We build it from a copy in the build
# folder with one mend: its CLAP state save re-sends the start of the blob when a
# host's stream takes only part of the bytes per write (the buffer never advances).

set(TESSARO_DPF_SOURCE "/usr/share/dpf" CACHE PATH "DPF source tree (Debian's dpf-source)")
if(NOT EXISTS "${TESSARO_DPF_SOURCE}/distrho/src/DistrhoPluginCLAP.cpp")
  message(FATAL_ERROR "DPF not found at ${TESSARO_DPF_SOURCE}: apt-get install dpf-source")
endif()

set(TESSARO_DPF_COPY "${CMAKE_BINARY_DIR}/dpf")
set(_stamp "${TESSARO_DPF_COPY}/.tessaro-mended")
if(NOT EXISTS "${_stamp}" OR "${TESSARO_DPF_SOURCE}/distrho/src/DistrhoPluginCLAP.cpp" IS_NEWER_THAN "${_stamp}")
  file(REMOVE_RECURSE "${TESSARO_DPF_COPY}")
  file(COPY "${TESSARO_DPF_SOURCE}/" DESTINATION "${TESSARO_DPF_COPY}")
  set(_clap "${TESSARO_DPF_COPY}/distrho/src/DistrhoPluginCLAP.cpp")
  file(READ "${_clap}" _text)
  set(_broken "wrtn = stream->write(stream, buffer, size - wrtntotal);")
  set(_mended "wrtn = stream->write(stream, buffer + wrtntotal, size - wrtntotal);")
  string(FIND "${_text}" "${_broken}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "DPF's CLAP state save no longer matches the line we mend; check ${_clap}")
  endif()
  string(REPLACE "${_broken}" "${_mended}" _text "${_text}")
  file(WRITE "${_clap}" "${_text}")
  file(TOUCH "${_stamp}")
endif()

set(DPF_LIBRARIES OFF CACHE BOOL "" FORCE)
set(DPF_EXAMPLES OFF CACHE BOOL "" FORCE)
add_subdirectory("${TESSARO_DPF_COPY}" "${CMAKE_BINARY_DIR}/dpf-build")
# DPF's functions (dpf_add_plugin, dpf__add_dgl_opengl, ...) are global from here on.
