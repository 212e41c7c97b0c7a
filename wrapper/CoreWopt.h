#pragma once
// CoreWopt: the wrapper's engine options as the configuration sets them,
// with their defaults.
struct CoreWopt {
  bool tsafe = true;       // TSAFE: engine notifications are posted to the message thread
  bool optimizecpu = false;// OPTIMIZECPU: silent input blocks are not sent to the engine
  int toolbar = 1;         // TOOLBAR: the toolbar setting the editor reads
  int silence = 0;         // samples processed since the input fell silent
  bool doubleproc = true;  // DOUBLEPROC: double precision offered to the host
  bool alsupport = true;   // ALSUPPORT: the engine's latency is polled
  int inputchannels = -1;  // INPUTCHANNELS: above 0, multichannel mode with that many engine inputs
  int outputchannels = 2;  // OUTPUTCHANNELS: outputs of the multichannel mode
  bool setchunk = true;    // SETCHUNK: host states reach the engine
  bool statebypass = true; // STATEBYPASS: the engine's state-bypass value survives state loads
  // OPTIMIZECPUTHRESHOLD and DEBUGWIN are read and kept, but nothing acts on
  // them: the silence test's threshold is fixed at -100 dB.
  int optimizecputhreshold = -100;  // OPTIMIZECPUTHRESHOLD: silence threshold asked for, in dB
  bool debugwin = false;            // DEBUGWIN: a debug window asked for

  // Most channels a channel count may ask for: the counts size delay lines
  // and buffers.
  static constexpr int kMaxChannels = 64;
};
