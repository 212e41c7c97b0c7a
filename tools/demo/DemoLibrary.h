#pragma once
// DemoLibrary: writes a small program library folder as the engine reads it:
//
//   <folder>/<engine>.xml              master configuration (beside the engine
//                                      library, named after it; its data path
//                                      is data/ below its own folder)
//   <folder>/data/Setup/DemoBank.xml   the bank the engine loads at boot
//   <folder>/data/Programs/*.xml       one document per program
//   <folder>/data/Vectors/*.wav        kernels (and processor documents under
//                                      Vectors/Dynamics/)
//   <folder>/data/Skins/Demo/          the editor's skin (DemoSkin.h), named by
//                                      the master configuration
//   <folder>/signal.wav, impulse.wav   a short test signal and a unit impulse
//
// Programs: "Impulse" (one short kernel, for the latency check), "Room" (a
// synthesised room: direct sound, early reflections, decaying noise tail),
// "Dynamics" (a compressor and a saturating clipper on the gain pad) and
// "Tremolo" (an LFO on the gain pad). Every kernel and signal is made here
// from fixed seeds, so two runs write the same files. Every kernel has unit
// energy, so no program renders the test signal past full scale.
#include <cstdint>
#include <string>
#include <vector>

class DemoLibrary {
 public:
  static constexpr int32_t kRate = 48000;

  struct Program {
    std::string name;  // the program's NAME, as a host lists it
    std::string file;  // its document under data/Programs/
  };

  // programs: the programs written, in bank order.
  static const std::vector<Program>& programs();
  // impulseKernel: the kernel of the "Impulse" program (both channels), of
  // unit energy.
  static std::vector<double> impulseKernel();
  // impulseAt: where the unit impulse of impulse.wav stands.
  static constexpr int32_t kImpulseAt = 1000;
  // kOffsetUs: the forced offset of the master configuration, the kernels'
  // sync offset and their programs' look-ahead, in microseconds.
  static constexpr int32_t kOffsetUs = 1000;

  // Options: what the folder holds besides the programs. Without the skin
  // the configuration names none and the effect shows the engine's
  // built-in look.
  struct Options {
    bool skin = true;
  };
  // kSkin: the skin's name, a folder under data/Skins/.
  static constexpr const char* kSkin = "Demo";

  // write: writes the whole folder (made when missing; existing files of the
  // same names are replaced). `engine` is the engine library's base name
  // without extension. False with `error` set when something cannot be
  // written.
  static bool write(const std::string& folder, const std::string& engine, std::string& error);
  static bool write(const std::string& folder, const std::string& engine, std::string& error, const Options& options);

  // Texts of the documents, for readers that check them.
  static std::string masterConfig(bool skin = true);
  static std::string bank();
  static std::string programDocument(const std::string& name);
};
