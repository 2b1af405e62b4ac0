# DPF comes from Debian's dpf-source package. We build it from a copy in the build
# folder with mends to its state loading and saving:
#  - CLAP save: re-sends the start of the blob when a host's stream takes only
#    part of the bytes per write (the buffer never advances);
#  - CLAP load: takes the stale byte after a short read for the end of a string,
#    which splits keys and values wherever a read ends;
#  - VST2 chunk load: reads strings up to their NUL wherever it is, so a chunk
#    from a project file that is cut short or corrupt makes it read past the
#    chunk's end (a crash in the host). The mended load first checks that every
#    string ends inside the chunk, in the layout the chunk save writes, and
#    otherwise refuses the chunk before anything of it is applied;
#  - CLAP editor's parameter queue: grows its events with malloc and realloc
#    but frees them with delete[] (undefined; AddressSanitizer stops the host
#    at the first editor that sent a parameter change);
#  - CLAP editor's resizing before the UI exists: hosts ask can_resize and the
#    resize hints right after gui.create, before set_parent builds the UI, and
#    are told "no", so they fix the window; until the UI exists these answer
#    from the compile-time resizable flag and the editor's minimum size
#    (DistrhoPluginInfo.h), as they answer once it exists;
#  - DGL's window drops pugl's pointer-out crossing, so a top-level widget
#    never learns that the pointer left it (a hover look stays on after the
#    pointer went away); the mended window hands it to a new virtual,
#    TopLevelWidget::onPointerLeave;
#  - refused states (the state mends below): the CLAP load returns true for
#    any prefix of a blob, the empty one included, and both loads apply what
#    the plug-in's setState refuses without telling the host (setState returns
#    nothing). The mended loads apply a blob or chunk whole or not at all: the
#    CLAP load reads the whole blob and checks its layout first, taking the
#    section markers where DPF's own reading takes them (a marker inside a
#    section would end that reading with the states before it applied), both
#    ask the plug-in about every state before applying any
#    (plugin/StateVerdict.hpp), and a refusal prints one line on the standard
#    error stream and makes the load return false (CLAP) or 0 (VST2);
#  - failed calls (the mends of tessaro_mend_dpf_failed_calls): memory may run
#    out in any call a host makes, and DPF lets what is thrown (std::bad_alloc
#    at the least) leave its C entries, which ends the host. Making the first
#    instance, creating an instance (CLAP) or an effect (VST2), activating,
#    saving and loading state, the VST2 dispatcher's other opcodes and the
#    CLAP editor's creation now catch it, print one line on the standard
#    error stream and answer null, false or 0. And a save handed the host an
#    incomplete room: DPF's String drops what memory cannot hold without a
#    word, so the saves ask the plug-in whether each state is whole
#    (stateServed) and check the assembled blob or chunk, and fail otherwise
#    (CLAP save false, VST2 chunk size 0);
#  - refused activation (tessaro_mend_dpf_refused_activation): the CLAP
#    activation answers true whatever the plug-in's activate met (it returns
#    nothing). The mended one asks the plug-in (plugin/ActivationVerdict.hpp)
#    and, when the room could not take the instance's rate, deactivates the
#    instance again and answers false.

set(TESSARO_DPF_SOURCE "/usr/share/dpf" CACHE PATH "DPF source tree (Debian's dpf-source)")
if(NOT EXISTS "${TESSARO_DPF_SOURCE}/distrho/src/DistrhoPluginCLAP.cpp")
  message(FATAL_ERROR "DPF not found at ${TESSARO_DPF_SOURCE}: apt-get install dpf-source")
endif()

set(TESSARO_DPF_COPY "${CMAKE_BINARY_DIR}/dpf")
set(_stamp "${TESSARO_DPF_COPY}/.tessaro-mended")
# Replaces the one place in a copied DPF file that a mend is for; fails loudly
# when DPF no longer holds that code exactly once.
function(tessaro_mend_dpf file what broken mended)
  file(READ "${file}" _text)
  string(LENGTH "${_text}" _before)
  string(LENGTH "${broken}" _broken_length)
  string(REPLACE "${broken}" "" _without "${_text}")
  string(LENGTH "${_without}" _after)
  math(EXPR _count "(${_before} - ${_after}) / ${_broken_length}")
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "DPF's ${what} holds the code we mend ${_count} times, not once; check ${file}")
  endif()
  string(REPLACE "${broken}" "${mended}" _text "${_text}")
  file(WRITE "${file}" "${_text}")
endfunction()

# The copy is stamped with a hash of what makes it: every file of the DPF
# source tree (path and content) and this file with its mends. A packaged file
# keeps its package's date, so dates cannot tell a changed DPF from the copy.
file(GLOB_RECURSE _dpf_files LIST_DIRECTORIES false RELATIVE "${TESSARO_DPF_SOURCE}" "${TESSARO_DPF_SOURCE}/*")
list(SORT _dpf_files)
file(SHA256 "${CMAKE_CURRENT_LIST_FILE}" _dpf_hash)
foreach(_file ${_dpf_files})
  file(SHA256 "${TESSARO_DPF_SOURCE}/${_file}" _file_hash)
  string(SHA256 _dpf_hash "${_dpf_hash} ${_file} ${_file_hash}")
endforeach()
set(_stamped "")
if(EXISTS "${_stamp}")
  file(READ "${_stamp}" _stamped)
endif()

set(_vst2_chunk_check [=[
            const size_t chunkSize = static_cast<size_t>(value);

            // The chunk comes from a project file: every string must end inside
            // it, in the layout the save above writes (state pairs and an empty
            // key, then, with parameters, their pairs and an empty key), or
            // nothing of it is read.
            {
                const char* const bytes = static_cast<const char*>(ptr);
                const int sections = fPlugin.getParameterCount() != 0 ? 2 : 1;
                size_t at = 0;
                for (int section = 0; section < sections; ++section)
                {
                    for (bool isKey = true;; isKey = ! isKey)
                    {
                        const void* const end = at < chunkSize ? std::memchr(bytes + at, '\0', chunkSize - at) : nullptr;
                        if (end == nullptr)
                        {
                            d_stderr("Tessaro: state refused: the VST2 chunk ends inside a string");
                            return 0;
                        }
                        const size_t length = static_cast<size_t>(static_cast<const char*>(end) - (bytes + at));
                        at += length + 1;
                        if (isKey && length == 0)
                            break;
                    }
                }
            }
]=])

# The state mends: the CLAP load reads the whole blob, checks it and asks the
# plug-in about its states before DPF's own reading runs over it in memory.
set(_clap_state_load [=[
    // The whole blob, checked, before anything of it is applied: it must end
    // with its terminator and hold the sections stateSave writes, and the
    // plug-in must accept every state in it. DPF's reading then runs over the
    // bytes in memory.
    bool stateLoad(const clap_istream_t* const stream)
    {
        std::vector<char> blob;
        char chunk[4096];
        for (;;)
        {
            const int64_t got = stream->read(stream, chunk, sizeof(chunk));
            if (got < 0 || got > static_cast<int64_t>(sizeof(chunk)))
            {
                d_stderr("Tessaro: state refused: the host's stream failed");
                return false;
            }
            if (got == 0)
                break;
            blob.insert(blob.end(), chunk, chunk + got);
        }
        if (blob.empty())
        {
            d_stderr("Tessaro: state refused: the CLAP state is empty");
            return false;
        }
        const std::vector<char>::iterator end = std::find(blob.begin(), blob.end(), '\xfe');
        if (end == blob.end() || end + 1 == blob.end() || *(end + 1) != '\0')
        {
            d_stderr("Tessaro: state refused: the CLAP state ends before its terminator");
            return false;
        }
        if (end != blob.begin() && *(end - 1) != '\0')
        {
            d_stderr("Tessaro: state refused: the CLAP state's last string is not closed");
            return false;
        }
        // key, value, key, value ... inside each section; the sections in order.
        // Where DPF's reading below takes a key, it takes these names for
        // markers, wherever they stand (a value is only a value): one out of
        // place would end that reading after it applied the states before it.
        const auto isMarker = [](const char* const key) {
            for (const char* const marker : {"__dpf_program__", "__dpf_state_begin__", "__dpf_state_end__",
                                             "__dpf_parameters_begin__", "__dpf_parameters_end__"})
                if (std::strcmp(key, marker) == 0)
                    return true;
            return false;
        };
        bool statesSeen = false;
        char section = 'i';
        for (const char* at = blob.data(); at < &*end;)
        {
            const char* const key = at;
            at += std::strlen(at) + 1;
            if (section == 'i' || section == 'n')
            {
                if (std::strcmp(key, "__dpf_state_begin__") == 0 && ! statesSeen)
                    section = 's';
                else if (std::strcmp(key, "__dpf_parameters_begin__") == 0)
                    section = 'p';
                else if (std::strcmp(key, "__dpf_program__") == 0 && section == 'i' && at < &*end)
                {
                    at += std::strlen(at) + 1;
                    section = 'n';
                }
                else
                    section = 'x';
                statesSeen = statesSeen || section == 's';
            }
            else if (section == 's' && std::strcmp(key, "__dpf_state_end__") == 0)
                section = 'n';
            else if (section == 'p' && std::strcmp(key, "__dpf_parameters_end__") == 0)
                section = 'e';
            else if ((section == 's' || section == 'p') && isMarker(key))
            {
                d_stderr("Tessaro: state refused: the CLAP state holds a section marker out of place");
                return false;
            }
            else if ((section == 's' || section == 'p') && key[0] != '\0' && at < &*end)
            {
                const char* const value = at;
                at += std::strlen(at) + 1;
                if (section == 's' && fPlugin.wantStateKey(key)
                    && ! stateAcceptable(fPlugin.getInstancePointer(), key, value))
                    return false;
            }
            else
                section = 'x';
            if (section == 'x')
            {
                d_stderr("Tessaro: state refused: the CLAP state's sections are malformed");
                return false;
            }
        }
        if (section == 's' || section == 'p' || (fPlugin.getStateCount() != 0 && ! statesSeen))
        {
            d_stderr("Tessaro: state refused: the CLAP state's sections are incomplete");
            return false;
        }
        struct Reader
        {
            const char* bytes;
            size_t size;
            size_t at;
        } reader = {blob.data(), blob.size(), 0};
        clap_istream_t memory;
        memory.ctx = &reader;
        memory.read = [](const clap_istream_t* const self, void* const buffer, const uint64_t size) -> int64_t {
            Reader& r = *static_cast<Reader*>(self->ctx);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, r.size - r.at));
            std::memcpy(buffer, r.bytes + r.at, n);
            r.at += n;
            return static_cast<int64_t>(n);
        };
        return stateLoadChecked(&memory);
    }

    bool stateLoadChecked(const clap_istream_t* const stream)
]=])

# The CLAP editor's resizing before the UI exists (see above): can_resize,
# get_resize_hints and adjust_size read the constraints through one member
# that answers without the UI.
function(tessaro_mend_dpf_clap_resizing clap)
  tessaro_mend_dpf("${clap}" "CLAP editor can_resize" [=[
    bool canResize() const noexcept
    {
       #if DISTRHO_UI_USER_RESIZABLE
        if (UIExporter* const ui = fUI.get())
            return ui->isResizable();
       #endif
        return false;
    }
]=] [=[
    bool canResize() const noexcept
    {
       #if DISTRHO_UI_USER_RESIZABLE
        if (UIExporter* const ui = fUI.get())
            return ui->isResizable();
        // Hosts ask between gui.create and set_parent, before the UI is built.
        return true;
       #else
        return false;
       #endif
    }

    // The UI's minimum size and aspect rule; before the UI exists, the
    // minimum that the editor sets (DistrhoPluginInfo.h) and no aspect rule.
    void getGeometryConstraints(uint& minimumWidth, uint& minimumHeight, bool& keepAspectRatio) const
    {
        minimumWidth = TESSARO_UI_MINIMUM_WIDTH;
        minimumHeight = TESSARO_UI_MINIMUM_HEIGHT;
        keepAspectRatio = false;
        if (UIExporter* const ui = fUI.get())
            ui->getGeometryConstraints(minimumWidth, minimumHeight, keepAspectRatio);
    }
]=])
  foreach(_query "bool getResizeHints(clap_gui_resize_hints_t* const hints) const"
                 "bool adjustSize(uint32_t* const width, uint32_t* const height) const")
    set(_head "    ${_query}
    {
        if (canResize())
        {
            uint minimumWidth, minimumHeight;
            bool keepAspectRatio;
            ")
    tessaro_mend_dpf("${clap}" "CLAP editor ${_query}"
      "${_head}fUI->getGeometryConstraints(minimumWidth, minimumHeight, keepAspectRatio);"
      "${_head}getGeometryConstraints(minimumWidth, minimumHeight, keepAspectRatio);")
  endforeach()
endfunction()

# The pointer leaving a DGL window (see above): pugl's pointer-out reaches
# every top-level widget of the window through onPointerLeave.
function(tessaro_mend_dgl_pointer_leave dpf)
  tessaro_mend_dpf("${dpf}/dgl/TopLevelWidget.hpp" "DGL top-level widget pointer leave"
    "    bool onScroll(const ScrollEvent&) override;\n"
    "    bool onScroll(const ScrollEvent&) override;\n    // The pointer left the window (pugl's pointer-out crossing, any mode).\n    virtual void onPointerLeave() {}\n")
  tessaro_mend_dpf("${dpf}/dgl/src/WindowPrivateData.cpp" "DGL window pointer-out"
    "    case PUGL_POINTER_OUT:\n        break;\n"
    "    case PUGL_POINTER_OUT:\n       #ifndef DPF_TEST_WINDOW_CPP\n        for (TopLevelWidget* const widget : pData->topLevelWidgets)\n            widget->onPointerLeave();\n       #endif\n        break;\n")
endfunction()

# Calls that fail (see above): every host call that may meet an exception goes
# through guardedCall (plugin/GuardedCall.hpp), and the saves check what they
# hand out (plugin/StateVerdict.hpp, plugin/SavedBlob.hpp).
function(tessaro_mend_dpf_failed_calls clap vst2)
  tessaro_mend_dpf("${clap}" "CLAP failed calls, guard"
    "#include \"extra/ScopedPointer.hpp\"\n"
    "#include \"extra/ScopedPointer.hpp\"\n#include \"GuardedCall.hpp\"\n#include \"SavedBlob.hpp\"\n")
  tessaro_mend_dpf("${clap}" "CLAP entry init, failed" [=[
static bool clap_plugin_entry_init(const char* const plugin_path)
{
]=] [=[
static bool clap_plugin_entry_init_unguarded(const char* plugin_path);

static bool clap_plugin_entry_init(const char* const plugin_path)
{
    return guardedCall("the CLAP entry's init", false, [plugin_path] { return clap_plugin_entry_init_unguarded(plugin_path); });
}

static bool clap_plugin_entry_init_unguarded(const char* const plugin_path)
{
]=])
  tessaro_mend_dpf("${clap}" "CLAP create_plugin, failed" [=[
    clap_plugin_t* const pluginptr = static_cast<clap_plugin_t*>(std::malloc(sizeof(clap_plugin_t)));
    DISTRHO_SAFE_ASSERT_RETURN(pluginptr != nullptr, nullptr);
]=] [=[
    clap_plugin_t* const pluginptr = static_cast<clap_plugin_t*>(std::malloc(sizeof(clap_plugin_t)));
    if (pluginptr == nullptr)
    {
        d_stderr("Tessaro: clap_create_plugin failed: memory ran out");
        return nullptr;
    }
]=])
  tessaro_mend_dpf("${clap}" "CLAP create_plugin, instance" [=[
    const clap_plugin_t plugin = {
        clap_get_plugin_descriptor(factory, 0),
        new PluginCLAP(host),
]=] [=[
    PluginCLAP* const instance = guardedCall("clap_create_plugin", static_cast<PluginCLAP*>(nullptr),
                                             [host] { return new PluginCLAP(host); });
    if (instance == nullptr)
    {
        std::free(pluginptr);
        return nullptr;
    }

    const clap_plugin_t plugin = {
        clap_get_plugin_descriptor(factory, 0),
        instance,
]=])
  tessaro_mend_dpf("${clap}" "CLAP activate, failed" [=[
    instance->activate(sample_rate, max_frames_count);
    return true;
]=] [=[
    return guardedCall("the CLAP activation", false, [=] {
        instance->activate(sample_rate, max_frames_count);
        return true;
    });
]=])
  foreach(_call "instance->stateSave(stream)" "instance->stateLoad(stream)" "instance->createUI(is_floating)"
                "gui->setParent(window)")
    string(REGEX REPLACE "^[a-z]+->|\\(.*" "" _name "${_call}")
    set(_what "the CLAP state save")
    if(_name STREQUAL "stateLoad")
      set(_what "the CLAP state load")
    elseif(_name STREQUAL "createUI")
      set(_what "the CLAP editor's creation")
    elseif(_name STREQUAL "setParent")
      set(_what "the CLAP editor's embedding")
    endif()
    tessaro_mend_dpf("${clap}" "CLAP ${_name}, failed"
      "return ${_call};\n"
      "return guardedCall(\"${_what}\", false, [&] { return ${_call}; });\n")
  endforeach()
  tessaro_mend_dpf("${clap}" "CLAP state save, states served" [=[
            fStateMap[key] = fPlugin.getStateValue(key);
        }
       #endif

        String state;
]=] [=[
            fStateMap[key] = fPlugin.getStateValue(key);
            if (! stateServed(fPlugin.getInstancePointer(), key, cit->second))
                return false;
        }
       #endif

        String state;
]=])
  tessaro_mend_dpf("${clap}" "CLAP state save, whole blob" [=[
        state.replace('\xff', '\0');
]=] [=[
        state.replace('\xff', '\0');

        {
            static_assert(! DISTRHO_PLUGIN_WANT_PROGRAMS, "the blob checked below has no program");
            std::vector<const char*> strings;
            if (stateCount != 0)
            {
                strings.push_back("__dpf_state_begin__");
                addSavedStates(strings, fStateMap);
                strings.push_back("__dpf_state_end__");
            }
            if (paramCount != 0)
            {
                strings.push_back("__dpf_parameters_begin__");
                addSavedParameters(strings, fPlugin);
                strings.push_back("__dpf_parameters_end__");
            }
            strings.push_back("\xfe");
            if (! savedBlobHolds(state.buffer(), state.length() + 1, strings))
            {
                d_stderr("Tessaro: the CLAP state save failed: memory ran out");
                return false;
            }
        }
]=])

  tessaro_mend_dpf("${vst2}" "VST2 failed calls, guard"
    "#include \"../extra/ScopedPointer.hpp\"\n"
    "#include \"../extra/ScopedPointer.hpp\"\n#include \"GuardedCall.hpp\"\n#include \"SavedBlob.hpp\"\n")
  tessaro_mend_dpf("${vst2}" "VST2 entry, failed" [=[
DISTRHO_PLUGIN_EXPORT
const vst_effect* VSTPluginMain(const vst_host_callback audioMaster)
{
]=] [=[
static const vst_effect* vstPluginMainUnguarded(vst_host_callback audioMaster);

DISTRHO_PLUGIN_EXPORT
const vst_effect* VSTPluginMain(const vst_host_callback audioMaster)
{
    return DISTRHO_NAMESPACE::guardedCall("VSTPluginMain", static_cast<const vst_effect*>(nullptr),
                                          [audioMaster] { return vstPluginMainUnguarded(audioMaster); });
}

static const vst_effect* vstPluginMainUnguarded(const vst_host_callback audioMaster)
{
]=])
  tessaro_mend_dpf("${vst2}" "VST2 dispatcher, failed" [=[
static intptr_t VST_FUNCTION_INTERFACE vst_dispatcherCallback(vst_effect* const effect,
]=] [=[
static intptr_t vst_dispatcherUnguarded(vst_effect* effect, VST_EFFECT_OPCODE opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt);

// The name of an opcode that may fail, in the line it prints.
static const char* vst_dispatcherCallName(const VST_EFFECT_OPCODE opcode) noexcept
{
    switch (opcode)
    {
    case VST_EFFECT_OPCODE_CREATE: return "the VST2 effOpen";
    case VST_EFFECT_OPCODE_SUSPEND: return "the VST2 effMainsChanged";
    case VST_EFFECT_OPCODE_17: return "the VST2 effGetChunk";
    case VST_EFFECT_OPCODE_18: return "the VST2 effSetChunk";
   #if DISTRHO_PLUGIN_HAS_UI
    case VST_EFFECT_OPCODE_WINDOW_CREATE: return "the VST2 effEditOpen";
   #endif
    default: return "a VST2 dispatcher call";
    }
}

static intptr_t VST_FUNCTION_INTERFACE vst_dispatcherCallback(vst_effect* const effect,
                                                              const VST_EFFECT_OPCODE opcode,
                                                              const int32_t index,
                                                              const intptr_t value,
                                                              void* const ptr,
                                                              const float opt)
{
    return guardedCall(vst_dispatcherCallName(opcode), intptr_t(0),
                       [=] { return vst_dispatcherUnguarded(effect, opcode, index, value, ptr, opt); });
}

static intptr_t vst_dispatcherUnguarded(vst_effect* const effect,
]=])
  tessaro_mend_dpf("${vst2}" "VST2 chunk save, states served" [=[
                    fStateMap[key] = fPlugin.getStateValue(key);
                }
# endif

                String chunkStr;
]=] [=[
                    fStateMap[key] = fPlugin.getStateValue(key);
                    if (! stateServed(fPlugin.getInstancePointer(), key, cit->second))
                        return 0;
                }
# endif

                String chunkStr;
]=])
  tessaro_mend_dpf("${vst2}" "VST2 chunk save, whole chunk" [=[
                ret = chunkSize;
]=] [=[
                std::vector<const char*> strings;
                addSavedStates(strings, fStateMap);
                strings.push_back("");
                if (paramCount != 0)
                {
                    addSavedParameters(strings, fPlugin);
                    strings.push_back("");
                }
                if (! savedBlobHolds(fStateChunk, chunkSize, strings))
                {
                    delete[] fStateChunk;
                    fStateChunk = nullptr;
                    d_stderr("Tessaro: the VST2 effGetChunk failed: memory ran out");
                    return 0;
                }

                ret = chunkSize;
]=])
endfunction()

# A refused activation (see above), over the guarded CLAP activation of
# tessaro_mend_dpf_failed_calls.
function(tessaro_mend_dpf_refused_activation clap)
  tessaro_mend_dpf("${clap}" "CLAP refused activation, verdict"
    "#include \"StateVerdict.hpp\"\n"
    "#include \"StateVerdict.hpp\"\n#include \"ActivationVerdict.hpp\"\n")
  tessaro_mend_dpf("${clap}" "CLAP refused activation, instance" [=[
    void activate(const double sampleRate, const uint32_t maxFramesCount)
    {
        fPlugin.setSampleRate(sampleRate, true);
        fPlugin.setBufferSize(maxFramesCount, true);
        fPlugin.activate();
    }
]=] [=[
    bool activate(const double sampleRate, const uint32_t maxFramesCount)
    {
        fPlugin.setSampleRate(sampleRate, true);
        fPlugin.setBufferSize(maxFramesCount, true);
        fPlugin.activate();
        if (activationTaken(fPlugin.getInstancePointer()))
            return true;
        // Inactive again: the host's next try activates anew.
        fPlugin.deactivate();
        return false;
    }
]=])
  tessaro_mend_dpf("${clap}" "CLAP refused activation, answer" [=[
        instance->activate(sample_rate, max_frames_count);
        return true;
]=] [=[
        return instance->activate(sample_rate, max_frames_count);
]=])
endfunction()

if(NOT _stamped STREQUAL _dpf_hash)
  file(REMOVE_RECURSE "${TESSARO_DPF_COPY}")
  file(COPY "${TESSARO_DPF_SOURCE}/" DESTINATION "${TESSARO_DPF_COPY}")
  set(_clap "${TESSARO_DPF_COPY}/distrho/src/DistrhoPluginCLAP.cpp")
  tessaro_mend_dpf("${_clap}" "CLAP state save"
    "wrtn = stream->write(stream, buffer, size - wrtntotal);"
    "wrtn = stream->write(stream, buffer + wrtntotal, size - wrtntotal);")
  tessaro_mend_dpf("${_clap}" "CLAP state load"
    "if (buffer[i] == '\\0')"
    "if (i < read && buffer[i] == '\\0')")
  tessaro_mend_dpf("${_clap}" "CLAP editor parameter queue"
    "delete[] events;"
    "std::free(events);")
  tessaro_mend_dpf_clap_resizing("${_clap}")
  tessaro_mend_dgl_pointer_leave("${TESSARO_DPF_COPY}")
  tessaro_mend_dpf("${TESSARO_DPF_COPY}/distrho/src/DistrhoPluginVST2.cpp" "VST2 chunk load"
    "\n            const size_t chunkSize = static_cast<size_t>(value);\n"
    "\n${_vst2_chunk_check}")
  # The state mends (see the top).
  tessaro_mend_dpf("${_clap}" "CLAP state verdicts"
    "#include \"extra/ScopedPointer.hpp\"\n"
    "#include \"extra/ScopedPointer.hpp\"\n#include \"StateVerdict.hpp\"\n#include <algorithm>\n")
  tessaro_mend_dpf("${_clap}" "CLAP state load, whole blob"
    "    bool stateLoad(const clap_istream_t* const stream)\n"
    "${_clap_state_load}")
  tessaro_mend_dpf("${_clap}" "CLAP state load, refused state"
    "                            fPlugin.setState(key, value);\n"
    "                            fPlugin.setState(key, value);\n                            if (! stateTaken(fPlugin.getInstancePointer()))\n                                return false;\n")
  set(_vst2 "${TESSARO_DPF_COPY}/distrho/src/DistrhoPluginVST2.cpp")
  tessaro_mend_dpf("${_vst2}" "VST2 state verdicts"
    "#include \"../extra/ScopedPointer.hpp\"\n"
    "#include \"../extra/ScopedPointer.hpp\"\n#include \"StateVerdict.hpp\"\n")
  tessaro_mend_dpf("${_vst2}" "VST2 chunk load, empty chunk"
    "            if (value <= 1 || ptr == nullptr)\n                return 0;\n"
    "            if (value <= 1 || ptr == nullptr)\n            {\n                d_stderr(\"Tessaro: state refused: the VST2 chunk is empty\");\n                return 0;\n            }\n")
  tessaro_mend_dpf("${_vst2}" "VST2 chunk load, every state checked first"
    "            const char* key   = (const char*)ptr;\n"
    "            for (const char* k = static_cast<const char*>(ptr); k[0] != '\\0';)\n            {\n                const char* const v = k + std::strlen(k) + 1;\n                if (! stateAcceptable(fPlugin.getInstancePointer(), k, v))\n                    return 0;\n                k = v + std::strlen(v) + 1;\n            }\n\n            const char* key   = (const char*)ptr;\n")
  tessaro_mend_dpf("${_vst2}" "VST2 chunk load, refused state"
    "                setStateFromUI(key, value);\n"
    "                setStateFromUI(key, value);\n                if (! stateTaken(fPlugin.getInstancePointer()))\n                    return 0;\n")
  tessaro_mend_dpf_failed_calls("${_clap}" "${_vst2}")
  tessaro_mend_dpf_refused_activation("${_clap}")
  file(WRITE "${_stamp}" "${_dpf_hash}")
endif()

set(DPF_LIBRARIES OFF CACHE BOOL "" FORCE)
set(DPF_EXAMPLES OFF CACHE BOOL "" FORCE)
add_subdirectory("${TESSARO_DPF_COPY}" "${CMAKE_BINARY_DIR}/dpf-build")
# DPF's functions (dpf_add_plugin, dpf__add_dgl_opengl, ...) are global from here on.
