# DPF comes from Debian's dpf-source package. We build it from a copy in the build
# folder with two mends to its CLAP state, so that hosts whose streams move fewer
# bytes per call than asked keep the whole blob:
#  - the save re-sends the start of the blob when a host's stream takes only part
#    of the bytes per write (the buffer never advances);
#  - the load takes the stale byte after a short read for the end of a string,
#    which splits keys and values wherever a read ends;
# and one to its CLAP editor's parameter queue, which grows its events with
# malloc and realloc but frees them with delete[] (undefined; AddressSanitizer
# stops the host at the first editor that sent a parameter change).

set(TESSARO_DPF_SOURCE "/usr/share/dpf" CACHE PATH "DPF source tree (Debian's dpf-source)")
if(NOT EXISTS "${TESSARO_DPF_SOURCE}/distrho/src/DistrhoPluginCLAP.cpp")
  message(FATAL_ERROR "DPF not found at ${TESSARO_DPF_SOURCE}: apt-get install dpf-source")
endif()

set(TESSARO_DPF_COPY "${CMAKE_BINARY_DIR}/dpf")
set(_stamp "${TESSARO_DPF_COPY}/.tessaro-mended")
if(NOT EXISTS "${_stamp}" OR "${TESSARO_DPF_SOURCE}/distrho/src/DistrhoPluginCLAP.cpp" IS_NEWER_THAN "${_stamp}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_stamp}")
  file(REMOVE_RECURSE "${TESSARO_DPF_COPY}")
  file(COPY "${TESSARO_DPF_SOURCE}/" DESTINATION "${TESSARO_DPF_COPY}")
  set(_clap "${TESSARO_DPF_COPY}/distrho/src/DistrhoPluginCLAP.cpp")
  file(READ "${_clap}" _text)
  foreach(_mend save load queue)
    if(_mend STREQUAL "save")
      set(_broken "wrtn = stream->write(stream, buffer, size - wrtntotal);")
      set(_mended "wrtn = stream->write(stream, buffer + wrtntotal, size - wrtntotal);")
    elseif(_mend STREQUAL "queue")
      set(_broken "delete[] events;")
      set(_mended "std::free(events);")
    else()
      set(_broken "if (buffer[i] == '\\0')")
      set(_mended "if (i < read && buffer[i] == '\\0')")
    endif()
    string(FIND "${_text}" "${_broken}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "DPF's CLAP ${_mend} no longer matches the line we mend; check ${_clap}")
    endif()
    string(REPLACE "${_broken}" "${_mended}" _text "${_text}")
  endforeach()
  file(WRITE "${_clap}" "${_text}")
  file(TOUCH "${_stamp}")
endif()

set(DPF_LIBRARIES OFF CACHE BOOL "" FORCE)
set(DPF_EXAMPLES OFF CACHE BOOL "" FORCE)
add_subdirectory("${TESSARO_DPF_COPY}" "${CMAKE_BINARY_DIR}/dpf-build")
# DPF's functions (dpf_add_plugin, dpf__add_dgl_opengl, ...) are global from here on.
