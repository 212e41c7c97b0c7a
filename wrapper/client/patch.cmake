# The patch set of JUCE's VST3 client (juce_audio_plugin_client 7.0.5),
# applied to a copy in the build folder; the system's files stay untouched.
#   cmake -DFROM=<JUCE modules>/juce_audio_plugin_client -DTO=<copy> -P patch.cmake
#
# 1. Run-time identity. The class IDs of the component, the controller and
#    the client's shared processor interface become plain (non-const)
#    statics, set once per module load from WrapIdentity (read from the
#    engine configuration) before the factory is made; the factory's vendor,
#    class names, sub-categories and versions come from the same place.
# 2. The VST 2 compatible state header carries the run-time plug-in code.
# 3. The VST 2 compatible state reader checks the lengths it reads against
#    the stream: a stream too short for its headers, or whose lengths run
#    past its end, changes nothing (the unpatched reader read past the
#    stream's end). So does the preset file reader: a chunk list or chunk
#    outside the stream makes it no preset file.
# 4. The client's buffer mapper (a copy of juce_VST3Common.h beside the
#    client) takes each bus mapping by reference: the copy it made per bus
#    and block allocated on the audio thread.
# 5. The copy includes the plug-in filter hook from the module, where the
#    module header has it too (one file for every compiler's include-once
#    test).
# 6. The bypass parameter the client checks on every block is found once,
#    when the parameter list is made (it never changes afterwards): the
#    unpatched client looked it up in its parameter hash map, an integer
#    division and a list walk, per block.
# 7. A host block longer than the length the client prepared its buffers for
#    runs in pieces of at most that length (each with its own events): the
#    unpatched client copied the whole block into those buffers. A block
#    of negative length, or any block when no length was prepared, leaves
#    silence on the host's outputs.
# 8. Parameter IDs chosen for good: the engine's parameters keep their
#    engine index as ID (as the VST 2 effect numbers them), the bypass and
#    program parameters their fixed four-character IDs, and the MIDI
#    controller parameters (16 channels of controllers, turned back into
#    MIDI for the engine) start at the client's fixed high offset. Unpatched,
#    the engine's parameters got hashes of their index text (48 to 57) inside
#    the controller range, which starts at the parameter count for legacy
#    parameters: every host change became a MIDI controller message.
# 9. When the processor reports changed parameter information (names after a
#    program or state load), the controller also takes the processor's
#    current values and tells the host that values changed. The parameters
#    start out holding the processor's values (unpatched: their defaults), so
#    the host reads the engine's values from the start, and the report made
#    when the controller makes its parameters finds nothing changed and asks
#    the host for no restart: a restart requested then reached the host on
#    the client's own message thread while the host was still setting the
#    controller up (a host that lists the parameters into its own tables
#    right after connecting could read them half made and crash).
# 10. Activation, set-up and bus changes exclude the audio path: each holds
#    the component's set-up lock while it changes the client's buffers and
#    maps and prepares or releases the processor; a block only tries that
#    lock. A block that meets one of them under way, meets the component
#    inactive (fresh, deactivated, or with buses changed since the host last
#    activated it: the client's buffers are made for the layout at
#    activation), or comes with a null bus array its counts promise, leaves
#    silence on the host's outputs (unpatched, a block while inactive after a
#    bus change copied into buffers of the old channel count, and one racing a
#    reactivation into freed ones).
# 11. A report of changed parameter information that also names a changed
#    program (the processor's report of a program or state load that landed)
#    tells the host that the titles changed whether or not the client's copy
#    of them did: the host reads them again after every load.
# Every anchor must be found exactly as expected, else configuration fails.
set(wrapper_cpp VST3/juce_VST3_Wrapper.cpp)
file(REMOVE_RECURSE ${TO})
file(MAKE_DIRECTORY ${TO})
file(COPY ${FROM}/juce_audio_plugin_client_VST3.cpp ${FROM}/VST3 ${FROM}/utility DESTINATION ${TO})
file(READ ${TO}/${wrapper_cpp} text)

# swap(<old> <new> <count>): replaces <old> exactly <count> times.
function(swap old new count)
  string(LENGTH "${text}" before)
  string(REPLACE "${old}" "" stripped "${text}")
  string(LENGTH "${stripped}" after)
  string(LENGTH "${old}" len)
  math(EXPR found "(${before} - ${after}) / ${len}")
  if(NOT found EQUAL count)
    message(FATAL_ERROR "JUCE VST3 client patch: expected ${count} of\n${old}\nfound ${found}")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

# 1. Identity.
swap("    static const FUID iid;" "    static FUID iid;" 4)
swap("DECLARE_CLASS_IID (JuceAudioProcessor, 0x0101ABAB, 0xABCDEF01, JucePlugin_ManufacturerCode, JucePlugin_PluginCode)
DEF_CLASS_IID (JuceAudioProcessor)"
"Steinberg::FUID JuceAudioProcessor::iid;" 1)
swap(" const Steinberg::FUID JuceVST3Component     ::iid (getFUIDForVST2ID (false));
 const Steinberg::FUID JuceVST3EditController::iid (getFUIDForVST2ID (true));"
" Steinberg::FUID JuceVST3Component::iid;
 Steinberg::FUID JuceVST3EditController::iid;" 1)
swap(" static FUID getFUIDForVST2ID (bool forControllerUID)" " [[maybe_unused]] static FUID getFUIDForVST2ID (bool forControllerUID)" 1)
swap("        : factoryInfo (JucePlugin_Manufacturer, JucePlugin_ManufacturerWebsite,
                       JucePlugin_ManufacturerEmail, Vst::kDefaultFactoryFlags)"
"        : factoryInfo (WrapIdentity::desc().vendor, \"\", \"\", Vst::kDefaultFactoryFlags)" 1)
swap("    if (globalFactory == nullptr)
    {
        globalFactory = new JucePluginFactory();
"
"    static const bool identified = []
    {
        PluginHostType::jucePlugInClientCurrentWrapperType = AudioProcessor::wrapperType_VST3;
        const auto& ids = WrapIdentity::ids();
        JuceAudioProcessor::iid = FUID::fromTUID (reinterpret_cast<const char*> (ids.processor));
        JuceVST3Component::iid = FUID::fromTUID (reinterpret_cast<const char*> (ids.component));
        JuceVST3EditController::iid = FUID::fromTUID (reinterpret_cast<const char*> (ids.controller));
        return true;
    }();
    ignoreUnused (identified);

    if (globalFactory == nullptr)
    {
        globalFactory = new JucePluginFactory();
" 1)
# The class records of the factory (component and controller).
swap("                                                 JucePlugin_Name,
                                                 JucePlugin_Vst3ComponentFlags,
                                                 JucePlugin_Vst3Category,
                                                 JucePlugin_Manufacturer,
                                                 JucePlugin_VersionString,
                                                 kVstVersionString);"
"                                                 WrapIdentity::desc().name,
                                                 0,
                                                 WrapIdentity::desc().subcat,
                                                 WrapIdentity::desc().vendor,
                                                 \"3.0.0\",
                                                 \"VST 3.7.2\");" 1)
swap("                                                  JucePlugin_Name,
                                                  JucePlugin_Vst3ComponentFlags,
                                                  JucePlugin_Vst3Category,
                                                  JucePlugin_Manufacturer,
                                                  JucePlugin_VersionString,
                                                  kVstVersionString);

        globalFactory->registerClass (controllerClass, createControllerInstance);"
"                                                  WrapIdentity::desc().name,
                                                  0,
                                                  WrapIdentity::desc().subcat,
                                                  WrapIdentity::desc().vendor,
                                                  \"3.0.0\",
                                                  \"VST 3.7.2\");

        globalFactory->registerClass (controllerClass, createControllerInstance);" 1)
swap("#include \"../utility/juce_CheckSettingMacros.h\""
"#include \"../utility/juce_CheckSettingMacros.h\"
#include \"wrapper/WrapIdentity.h\"" 1)

# 2. The state header's plug-in code.
swap("        bank.fxID               = (int32) htonl (JucePlugin_VSTUniqueID);"
"        bank.fxID               = (int32) htonl (WrapIdentity::code());" 1)

# 3. Lengths read from a state stream are checked against it.
swap("    bool loadVST2VstWBlock (const char* data, int size)
    {
        jassert (ByteOrder::bigEndianInt (\"VstW\") == htonl ((uint32) readUnaligned<int32> (data)));
        jassert (1 == htonl ((uint32) readUnaligned<int32> (data + 8))); // version should be 1 according to Steinberg's docs

        auto headerLen = (int) htonl ((uint32) readUnaligned<int32> (data + 4)) + 8;
        return loadVST2CcnKBlock (data + headerLen, size - headerLen);
    }"
"    bool loadVST2VstWBlock (const char* data, int size)
    {
        if (size < 8)
            return true;

        auto headerLen = (int64) htonl ((uint32) readUnaligned<int32> (data + 4)) + 8;

        if (headerLen < 8 || headerLen > size)
            return true;

        return loadVST2CcnKBlock (data + headerLen, size - (int) headerLen);
    }" 1)
swap("        auto* bank = reinterpret_cast<const Vst2::fxBank*> (data);

        jassert (ByteOrder::bigEndianInt (\"CcnK\") == htonl ((uint32) bank->chunkMagic));
        jassert (ByteOrder::bigEndianInt (\"FBCh\") == htonl ((uint32) bank->fxMagic));
        jassert (htonl ((uint32) bank->version) == 1 || htonl ((uint32) bank->version) == 2);
        jassert (JucePlugin_VSTUniqueID == htonl ((uint32) bank->fxID));

        setStateInformation (bank->content.data.chunk,
                             jmin ((int) (size - (bank->content.data.chunk - data)),
                                   (int) htonl ((uint32) bank->content.data.size)));
        return true;"
"        const auto head = (int) offsetof (Vst2::fxBank, content.data.chunk);

        if (size < head)
            return true;

        // The bank may sit at any address in the stream.
        const auto chunkSize = (int64) htonl ((uint32) readUnaligned<int32> (data + offsetof (Vst2::fxBank, content.data.size)));

        if (chunkSize > size - head)
            return true;

        setStateInformation (data + head, (int) chunkSize);
        return true;" 1)
swap("                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
"
"                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                     || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                    return;
" 1)

swap("        auto chunkListOffset = (int) ByteOrder::littleEndianInt (data + 40);
        jassert (memcmp (data + chunkListOffset, \"List\", 4) == 0);"
"        auto chunkListOffset = (int) ByteOrder::littleEndianInt (data + 40);

        if (chunkListOffset < 0 || chunkListOffset > size - 8 || memcmp (data + chunkListOffset, \"List\", 4) != 0)
            return false;" 1)
swap("                if (static_cast<uint64> (chunkOffset + chunkSize) > static_cast<uint64> (size))
                {
                    jassertfalse;
                    return false;
                }"
"                if (chunkOffset < 0 || chunkSize < 0 || chunkOffset > size || chunkSize > size - chunkOffset)
                    return false;" 1)

# 6. The bypass parameter found once.
swap("        return getParamForVSTParamID (bypassParamID);" "        return foundBypassParameter;" 1)
swap("        cachedParamValues = CachedParamValues { { vstParamIDs.begin(), vstParamIDs.end() } };"
"        cachedParamValues = CachedParamValues { { vstParamIDs.begin(), vstParamIDs.end() } };
        foundBypassParameter = getParamForVSTParamID (bypassParamID);" 1)
swap("    Vst::ParamID bypassParamID = 0, programParamID = static_cast<Vst::ParamID> (paramPreset);"
"    Vst::ParamID bypassParamID = 0, programParamID = static_cast<Vst::ParamID> (paramPreset);
    AudioProcessorParameter* foundBypassParameter = nullptr;" 1)

# 8. Parameter IDs.
swap("            Vst::ParamID vstParamID = forceLegacyParamIDs ? static_cast<Vst::ParamID> (i++)
                                                          : generateVSTParamIDForParam (juceParam);"
"            // The engine's parameters keep their engine index as ID.
            Vst::ParamID vstParamID = static_cast<Vst::ParamID> (i++);" 1)
swap("                    vstParamID = static_cast<Vst::ParamID> ((isUsingManagedParameters() && ! forceLegacyParamIDs) ? paramBypass : numParameters);"
"                    vstParamID = static_cast<Vst::ParamID> (paramBypass);" 1)
swap("            parameterToMidiControllerOffset = static_cast<Vst::ParamID> (audioProcessor->isUsingManagedParameters() ? JuceAudioProcessor::paramMidiControllerOffset
                                                                                                                    : parameters.getParameterCount());"
"            parameterToMidiControllerOffset = static_cast<Vst::ParamID> (JuceAudioProcessor::paramMidiControllerOffset);" 1)

# 9. Values follow the parameter information.
swap("                if (auto* param = dynamic_cast<Param*> (parameters.getParameterByIndex (i)))
                    if (param->updateParameterInfo() && (flags & Vst::kParamTitlesChanged) == 0)
                        flags |= Vst::kParamTitlesChanged;"
"                if (auto* param = dynamic_cast<Param*> (parameters.getParameterByIndex (i)))
                {
                    if (param->updateParameterInfo())
                        flags |= Vst::kParamTitlesChanged;

                    if (param->takeProcessorValue())
                        flags |= Vst::kParamValuesChanged;
                }

            // 10. With a changed program: a load landed.
            if (details.programChanged)
                flags |= Vst::kParamTitlesChanged;" 1)
swap("            valueNormalized = info.defaultNormalizedValue;"
"            // The processor's current value, as takeProcessorValue takes it.
            valueNormalized = jlimit (0.0, 1.0, (Vst::ParamValue) param.getValue());" 1)
swap("        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);
"
"        // takeProcessorValue: the processor's current value becomes the one
        // the host reads (nothing is sent back); true when it differed.
        bool takeProcessorValue()
        {
            const auto v = jlimit (0.0, 1.0, (Vst::ParamValue) param.getValue());

            if (v == valueNormalized)
                return false;

            valueNormalized = v;
            changed();
            return true;
        }

        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);
" 1)

# 7. Long blocks in pieces.
swap("    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data };
        auto& buffer = remappedBuffer.buffer;
"
"    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {
        const auto total = (int) data.numSamples;

        if (total < 0 || preparedBlockSize <= 0)
        {
            clearHostOutputs<FloatType> (data);
            return;
        }

        if (total <= preparedBlockSize)
        {
            processPiece<FloatType> (data, 0, total, midiBuffer);
            return;
        }

        for (int start = 0; start < total; start += preparedBlockSize)
        {
            const auto length = jmin (preparedBlockSize, total - start);
            pieceMidiBuffer.clear();
            pieceMidiBuffer.addEvents (midiBuffer, start, length, -start);
            processPiece<FloatType> (data, start, length, pieceMidiBuffer);
        }
    }

    template <typename FloatType>
    void clearHostOutputs (Vst::ProcessData& data) const
    {
        if (data.outputs == nullptr || data.numSamples <= 0)
            return;

        for (int32 bus = 0; bus < data.numOutputs; ++bus)
        {
            auto** channels = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[bus]);

            for (int32 c = 0; channels != nullptr && c < data.outputs[bus].numChannels; ++c)
                if (channels[c] != nullptr)
                    FloatVectorOperations::clear (channels[c], (int) data.numSamples);
        }
    }

    // processPiece: frames start to start + length of the host's block.
    template <typename FloatType>
    void processPiece (Vst::ProcessData& data, int start, int length, MidiBuffer& pieceMidi)
    {
        ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, data, start, length };
        auto& buffer = remappedBuffer.buffer;
" 1)
swap("                    pluginInstance->processBlockBypassed (buffer, midiBuffer);
                else
                    pluginInstance->processBlock (buffer, midiBuffer);"
"                    pluginInstance->processBlockBypassed (buffer, pieceMidi);
                else
                    pluginInstance->processBlock (buffer, pieceMidi);" 1)
swap("        midiBuffer.ensureSize (2048);
        midiBuffer.clear();
"
"        midiBuffer.ensureSize (2048);
        midiBuffer.clear();
        pieceMidiBuffer.ensureSize (2048);
        pieceMidiBuffer.clear();
        preparedBlockSize = bufferSize;
" 1)
swap("    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;
"
"    MidiBuffer midiBuffer, pieceMidiBuffer;
    ClientBufferMapper bufferMapper;
    int preparedBlockSize = 0;  // the frames the mapper's buffers hold
" 1)

# 10. Activation excludes processing.
swap("    bool active = false;"
"    bool active = false;
    CriticalSection setupLock;  // held by activation, set-up and bus changes" 1)
swap("        processContext.sampleRate = processSetup.sampleRate;
        preparePlugin (processSetup.sampleRate, (int) processSetup.maxSamplesPerBlock, CallPrepareToPlay::no);"
"        const ScopedLock setup (setupLock);
        processContext.sampleRate = processSetup.sampleRate;
        preparePlugin (processSetup.sampleRate, (int) processSetup.maxSamplesPerBlock, CallPrepareToPlay::no);" 1)
swap("    tresult PLUGIN_API terminate() override
    {
        getPluginInstance().releaseResources();"
"    tresult PLUGIN_API terminate() override
    {
        const ScopedLock setup (setupLock);
        active = false;
        getPluginInstance().releaseResources();" 1)
swap("        const auto willBeActive = (state != 0);

        active = false;"
"        const auto willBeActive = (state != 0);

        const ScopedLock setup (setupLock);
        active = false;" 1)
swap("        jassert (! active);"
"        jassert (! active);
        const ScopedLock setup (setupLock);" 1)
swap("            // The host is misbehaving! The plugin must be deactivated before setting new arrangements.
            jassertfalse;
            return kResultFalse;
        }"
"            // The host is misbehaving! The plugin must be deactivated before setting new arrangements.
            jassertfalse;
            return kResultFalse;
        }

        const ScopedLock setup (setupLock);" 1)
swap("        processSetup = newSetup;"
"        const ScopedLock setup (setupLock);
        processSetup = newSetup;" 1)
swap("        if (pluginInstance == nullptr)
            return kResultFalse;

        if ((processSetup.symbolicSampleSize == Vst::kSample64) != pluginInstance->isUsingDoublePrecision())
            return kResultFalse;"
"        if (pluginInstance == nullptr)
            return kResultFalse;

        // A block never waits for an activation or set-up under way: it
        // plays silence instead.
        const ScopedTryLock setup (setupLock);

        if (! setup.isLocked())
        {
            silenceHostOutputs (data);
            return kResultTrue;
        }

        if ((processSetup.symbolicSampleSize == Vst::kSample64) != pluginInstance->isUsingDoublePrecision())
        {
            silenceHostOutputs (data);
            return kResultFalse;
        }" 1)
swap("            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);"
"            if (! active || ! busArraysPresent (data))
                silenceHostOutputs (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);" 1)
swap("    template <typename FloatType>
    void clearHostOutputs (Vst::ProcessData& data) const
    {"
"    // busArraysPresent: every bus array the block's counts promise is there.
    static bool busArraysPresent (const Vst::ProcessData& data)
    {
        return data.numInputs >= 0 && data.numOutputs >= 0
            && (data.numInputs == 0 || data.inputs != nullptr)
            && (data.numOutputs == 0 || data.outputs != nullptr);
    }

    // silenceHostOutputs: silence on every output the host gave, in the
    // sample size of its buffers.
    void silenceHostOutputs (Vst::ProcessData& data) const
    {
        if (data.symbolicSampleSize == Vst::kSample64)
            clearHostOutputs<double> (data);
        else
            clearHostOutputs<float> (data);
    }

    template <typename FloatType>
    void clearHostOutputs (Vst::ProcessData& data) const
    {" 1)
swap("        if (data.outputs == nullptr || data.numSamples <= 0)
            return;"
"        if (data.outputs == nullptr || data.numSamples <= 0 || data.numOutputs <= 0)
            return;" 1)

# 4. The buffer mapper without a copy per bus and block.
swap("#include <juce_audio_processors/format_types/juce_VST3Common.h>" "#include \"juce_VST3Common.h\"" 1)
file(WRITE ${TO}/${wrapper_cpp} "${text}")
file(READ ${FROM}/../juce_audio_processors/format_types/juce_VST3Common.h text)
swap("            const auto mapping = map[busIndex];" "            const auto& mapping = map[busIndex];" 1)
# 7. The mapper copies a window of the host's block.
swap("    AudioBuffer<FloatType> getMappedBuffer (Steinberg::Vst::ProcessData& data,
                                            const std::vector<DynamicChannelMapping>& inputMap,
                                            const std::vector<DynamicChannelMapping>& outputMap)"
"    AudioBuffer<FloatType> getMappedBuffer (Steinberg::Vst::ProcessData& data,
                                            const std::vector<DynamicChannelMapping>& inputMap,
                                            const std::vector<DynamicChannelMapping>& outputMap,
                                            int start, int length)" 1)
swap("            return getBlankBuffer (usedChannels, (int) data.numSamples);" "            return getBlankBuffer (usedChannels, length);" 1)
swap("        setUpInputChannels (data, (size_t) vstInputs, scratchBuffer, inputMap,  channels);"
"        setUpInputChannels (data, (size_t) vstInputs, scratchBuffer, inputMap,  channels, start, length);" 1)
swap("        return { channelPtr, (int) channels.size(), (int) data.numSamples };" "        return { channelPtr, (int) channels.size(), length };" 1)
swap("                                    std::vector<FloatType*>& channels)
    {
        for (size_t busIndex = 0; busIndex < map.size(); ++busIndex)"
"                                    std::vector<FloatType*>& channels,
                                    int start, int length)
    {
        for (size_t busIndex = 0; busIndex < map.size(); ++busIndex)" 1)
swap("                                                 busPtr[channelIndex],
                                                 (size_t) data.numSamples);"
"                                                 busPtr[channelIndex] + start,
                                                 (size_t) length);" 1)
swap("                    FloatVectorOperations::clear (channels[originalSize + channelIndex], (size_t) data.numSamples);"
"                    FloatVectorOperations::clear (channels[originalSize + channelIndex], (size_t) length);" 1)
swap("                          Steinberg::Vst::ProcessData& hostData)
        : buffer (mapperData.getMappedBuffer (hostData, *inputMapIn, *outputMapIn)),
          outputMap (outputMapIn),
          data (hostData)
    {}

    ClientRemappedBuffer (ClientBufferMapper& mapperIn, Steinberg::Vst::ProcessData& hostData)
        : ClientRemappedBuffer (mapperIn.getData (detail::Tag<FloatType>{}),
                                &mapperIn.getInputMap(),
                                &mapperIn.getOutputMap(),
                                hostData)
    {}"
"                          Steinberg::Vst::ProcessData& hostData,
                          int startIn, int lengthIn)
        : buffer (mapperData.getMappedBuffer (hostData, *inputMapIn, *outputMapIn, startIn, lengthIn)),
          outputMap (outputMapIn),
          data (hostData),
          start (startIn),
          length (lengthIn)
    {}

    ClientRemappedBuffer (ClientBufferMapper& mapperIn, Steinberg::Vst::ProcessData& hostData, int startIn, int lengthIn)
        : ClientRemappedBuffer (mapperIn.getData (detail::Tag<FloatType>{}),
                                &mapperIn.getInputMap(),
                                &mapperIn.getOutputMap(),
                                hostData, startIn, lengthIn)
    {}" 1)
swap("                        FloatVectorOperations::copy (hostChannel, buffer.getReadPointer ((int) juceChannel), (size_t) data.numSamples);"
"                        FloatVectorOperations::copy (hostChannel + start, buffer.getReadPointer ((int) juceChannel), (size_t) length);" 1)
swap("                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);"
"                        FloatVectorOperations::clear (hostChannel + start, (size_t) length);" 1)
swap("                    FloatVectorOperations::clear (ptr, (int) data.numSamples);" "                    FloatVectorOperations::clear (ptr + start, length);" 1)
swap("    const std::vector<DynamicChannelMapping>* outputMap = nullptr;
    Steinberg::Vst::ProcessData& data;
"
"    const std::vector<DynamicChannelMapping>* outputMap = nullptr;
    Steinberg::Vst::ProcessData& data;
    int start = 0, length = 0;  // the window of the host's block
" 1)
file(WRITE ${TO}/VST3/juce_VST3Common.h "${text}")

# 5. One plug-in filter hook header.
file(READ ${TO}/utility/juce_IncludeModuleHeaders.h text)
swap("#include \"juce_CreatePluginFilter.h\"" "#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>" 1)
file(WRITE ${TO}/utility/juce_IncludeModuleHeaders.h "${text}")
