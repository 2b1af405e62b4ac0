# The two deliverables: tessaro-vst2 (DPF's recipe) and tessaro-clap (the same
# recipe with DPF's CLAP wrapper, which DPF's CMake helper lacks), built by
# plugin/ from its own sources and the editor's DPF class (which ui/editor
# registers in the global property TESSARO_EDITOR_SOURCES).

function(tessaro_build_clap NAME DGL_LIBRARY)
  add_library("${NAME}-clap" MODULE)
  dpf__set_target_defaults("${NAME}-clap")
  dpf__add_plugin_main("${NAME}-clap" "clap")
  dpf__add_ui_main("${NAME}-clap" "clap" "${DGL_LIBRARY}")
  dpf__set_module_export_list("${NAME}-clap" "clap")
  target_link_libraries("${NAME}-clap" PRIVATE "${NAME}-dsp" "${NAME}-ui")
  set_target_properties("${NAME}-clap" PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin"
    OUTPUT_NAME "${NAME}"
    PREFIX ""
    SUFFIX ".clap")
endfunction()

# tessaro_add_plugins(DSP sources... VST2_ENTRY sources... INFO_DIR dir)
#   DSP: the plug-in class, built into DPF's per-plug-in library;
#   VST2_ENTRY: built into the VST2 module only;
#   INFO_DIR: the folder of DistrhoPluginInfo.h.
function(tessaro_add_plugins)
  cmake_parse_arguments(_arg "" "INFO_DIR" "DSP;VST2_ENTRY" ${ARGN})
  set(_dsp ${_arg_DSP})
  set(_vst2_entry ${_arg_VST2_ENTRY})
  get_property(_ui GLOBAL PROPERTY TESSARO_EDITOR_SOURCES)

  set(_ui_args)
  set(_dgl "")
  if(_ui)
    set(_ui_args UI_TYPE opengl FILES_UI ${_ui})
    set(_dgl dgl-opengl)
  endif()
  dpf_add_plugin(tessaro TARGETS vst2 FILES_DSP ${_dsp} ${_ui_args})
  # DistrhoPluginInfo.h, the plug-in's compile-time configuration.
  target_include_directories(tessaro PUBLIC "${_arg_INFO_DIR}")
  target_link_libraries(tessaro-dsp PUBLIC tessaro_engine)
  tessaro_warnings(tessaro-dsp)
  if(_ui)
    target_link_libraries(tessaro-ui PUBLIC tessaro_editor)
    tessaro_warnings(tessaro-ui)
  endif()

  target_sources(tessaro-vst2 PRIVATE ${_vst2_entry})
  # VSTPluginMain calls DPF's entry, which is exported as "main". Bind that call
  # inside the module: a host that exports its own main (Ardour does) would
  # otherwise have its main called.
  target_link_options(tessaro-vst2 PRIVATE "LINKER:-Bsymbolic")
  set_target_properties(tessaro-vst2 PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  tessaro_build_clap(tessaro "${_dgl}")

  install(TARGETS tessaro-clap LIBRARY DESTINATION clap)
  install(TARGETS tessaro-vst2 LIBRARY DESTINATION vst)
endfunction()
