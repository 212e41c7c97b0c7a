# The patch of JUCE's VST 2 host (juce_audio_processors 7.0.5), applied to a
# copy of the module's main source in the build folder; the system's files
# stay untouched and every other file is still read from the module.
#   cmake -DFROM=<JUCE modules>/juce_audio_processors -DTO=<folder> -P processors.cmake
#
# 1. The effect's editor window is found as the first child of the editor's
#    window by a tree query whose child list was never freed: every opening
#    of the engine's editor leaked it. The list is freed.
# 2. The effect's event call is made only for a block that brings events:
#    the unpatched host sent an empty list before every block, a call that
#    delivers nothing (VST 2.4 events apply to the next process call).
# 3. The buffer of MIDI coming back from the effect gets room when the host
#    is prepared. After each block it trades places with the caller's MIDI
#    buffer (a swap): unprepared, it left the caller a buffer without room,
#    and the caller's next events were allocated for on the audio thread.
# Every anchor must be found exactly once, else configuration fails.
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO})

# swap(<var> <old> <new>): replaces <old> in <var>, which holds it exactly once.
function(swap var old new)
  string(FIND "${${var}}" "${old}" at)
  string(FIND "${${var}}" "${old}" last REVERSE)
  if(at EQUAL -1 OR NOT at EQUAL last)
    message(FATAL_ERROR "JUCE VST 2 host patch: expected one of\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" out "${${var}}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

file(READ ${FROM}/format_types/juce_VSTPluginFormat.cpp vst)
string(REPLACE "\r\n" "\n" vst "${vst}")
swap(vst "#include \"juce_VSTCommon.h\"" "#include \"${FROM}/format_types/juce_VSTCommon.h\"")
swap(vst "#include \"juce_VSTMidiEventList.h\"" "#include \"${FROM}/format_types/juce_VSTMidiEventList.h\"")
swap(vst "        Window* childWindows;\n" "        Window* childWindows = nullptr;\n")
swap(vst "        if (numChildren > 0)\n            return childWindows [0];\n\n        return 0;\n"
         "        const Window first = numChildren > 0 ? childWindows [0] : 0;\n\n        if (childWindows != nullptr)\n            X11Symbols::getInstance()->xFree (childWindows);\n\n        return first;\n")
swap(vst "            if (wantsMidiMessages)\n            {\n                midiEventsToSend.clear();"
         "            if (wantsMidiMessages && ! midiMessages.isEmpty())\n            {\n                midiEventsToSend.clear();")
swap(vst "            incomingMidi.clear();\n\n            dispatch (Vst2::effSetSampleRate"
         "            incomingMidi.clear();\n            incomingMidi.ensureSize (4096);\n\n            dispatch (Vst2::effSetSampleRate")
file(WRITE ${TO}/juce_VSTPluginFormat.cpp "${vst}")

# The module's main source with its own files named in full, the VST 2 host
# from the patched copy.
file(READ ${FROM}/juce_audio_processors.cpp main)
string(REPLACE "\r\n" "\n" main "${main}")
swap(main "#include \"format_types/juce_VSTPluginFormat.cpp\"" "#include \"${TO}/juce_VSTPluginFormat.cpp\"")
string(REGEX REPLACE "#include \"([^\"/][^\"]*)\"" "#include \"${FROM}/\\1\"" main "${main}")
string(REPLACE "#include \"${FROM}/${TO}/" "#include \"${TO}/" main "${main}")
file(WRITE ${TO}/juce_audio_processors.cpp "${main}")
