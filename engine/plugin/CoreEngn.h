#pragma once
// CoreEngn: the engine object's outer layer: the typed call API through
// which the effect, the plug-in context, the controller and the editor reach
// the engine. Every call runs as a reader of the engine lock. The audio call
// takes its reader slot with a bounded number of tries (never waiting,
// never sleeping); when the bound runs out, or an instance throws, the block
// takes the empty-graph path (silence when replacing, outputs untouched when
// adding) and is counted.
//
// The remote link: three call channels to an engine server in another
// process (channel 0 carries the typed calls, 1 the audio call, 2 the polled
// setting 226), each with its transport, prototypes and lock. While the
// remote flag is set every typed call goes to the server, and nothing runs
// locally; the flag is the only thing a call tests. The audio call is then
// the one place the audio thread waits: for the server's reply, at most the
// audio limit. A link lost once it stood (a call's exchange broke off, or a
// call found its channel closed) is given up whole, on whichever thread
// found it: every channel not in use is closed, the remote flag is cleared,
// and one log line says so. Later calls then answer here at once and send
// nothing; the blocks play the dry input (the program and state were the
// server's and went with it). There is no reconnect.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/BlockCtx.h"
#include "engine/plugin/CoreEngs.h"
#include "engine/remote/ChanRec.h"
#include "engine/remote/CoreRpcs.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/remote/RpcStatus.h"

class CoreEngn : public CoreEngs {
 public:
  // Tries of the audio call for a reader slot: one, the audio thread never
  // waits (a busy engine lock gives a counted silent block).
  static constexpr int32_t kAudioTries = 1;

  // Channels of the remote link.
  static constexpr int32_t kLinkChannels = 3;
  // The audio block size the link uses until the host announces one.
  static constexpr int32_t kLinkBlock = 1024;
  // The link's set-up (every channel's connection and greeting, the
  // handshake and a move to another server) ends within this time, and
  // reads fields of at most this size meanwhile.
  static constexpr int32_t kSetupMs = 4000;
  static constexpr int64_t kSetupFieldCap = int64_t{64} << 10;

  // CoreEngn: the engine, local, with the channel records of its remote
  // link (prototypes built, no transports).
  explicit CoreEngn(EngInit init);
  // ~CoreEngn: disconnects from a server first.
  ~CoreEngn() override;

  // chopn: opens the three channels of `kind` to `address`:`port` (each
  // greeted and its greeting checked), every wait ending by `until`
  // (monotonic ms); true only when all three stand. The first channel that
  // fails ends it and no channel is kept (the locks held by the caller).
  bool chopn(int32_t kind, const CoreStrg& address, int32_t port, uint64_t until);
  // conct: connects without handshake within the set-up time; the remote flag.
  bool conct(const CoreStrg& address, int32_t port);
  // cnhsk: connects with the handshake (remote mode false sends command 1,
  // true command 2), hands the server its configuration folder and file,
  // and follows the server's move to another server when that server is
  // one the transport may reach (else stays with the first); all within the
  // set-up time. The remote flag: when any step fails (a server absent,
  // silent, slow, refusing a call or breaking off), no channel is kept and
  // the engine stays local.
  bool cnhsk(const CoreStrg& address, int32_t port, const CoreStrg& folder, const CoreStrg& file, bool mode);
  // rmcal: the handshake exchange on channel 0 (the callers hold the
  // channel locks); at most 4 bytes of the reply's first field into `reply`.
  bool rmcal(bool mode, const CoreStrg& folder, const CoreStrg& file, int32_t& reply);
  // chcls: sends the close command on every channel (locks held by the caller).
  void chcls();
  // dscnt: when connected: takes the three locks, sends the close command,
  // closes the channels and clears the remote flag.
  void dscnt();
  // remote: whether calls go to a server.
  bool remote() const noexcept { return remote_.load(std::memory_order_acquire); }
  // address: the server address text, ":" and its port.
  const CoreStrg& address() const noexcept { return address_; }
  // link: the channel records (tests and the server's tools read them).
  ChanRec* link() noexcept { return recs_; }

  // rmldm: module images never travel to a server: -1, with no traffic.
  int32_t rmldm(const uint8_t* image, int32_t count);
  // sdilo: the two forms of the module call, on a server only (false
  // locally).
  bool sdilo(int32_t module, int64_t handle, int32_t a, int32_t b, int32_t c, int32_t d, const uint8_t* data,
             int32_t count);
  bool sdilo(int32_t module, int64_t handle, const float* in, int32_t count, float* out, int32_t e);

  // getba / setba: an eight-byte value of a served module by command and
  // code, on a server only (locally 0 and nothing).
  int64_t getba(int16_t cmd, int32_t code, CoreCidx* ix);
  void setba(int16_t cmd, int32_t code, int64_t value, CoreCidx* ix);

  int32_t getbl(int32_t code, CoreCidx* ix, int16_t sel);
  // xybuf: the XY-scope buffer of instance `inst`'s program (CoreEngs);
  // empty while connected to a server, whose buffers live there.
  CoreHndl<CoreXy_b> xybuf(int32_t inst, int16_t buf);
  void setbl(int32_t code, int32_t value, CoreCidx* ix, int16_t sel);
  int32_t getbi(int32_t code, CoreCidx* ix, int16_t sel);
  void setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel);
  double getbd(int32_t code, CoreCidx* ix, int16_t sel);
  void setbd(int32_t code, double value, CoreCidx* ix, int16_t sel);
  bool getbb(int32_t code, CoreCidx* ix, int16_t sel);
  void setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel);
  int16_t getbh(int32_t code, CoreCidx* ix, int16_t sel);
  void setbh(int32_t code, int16_t value, CoreCidx* ix, int16_t sel);
  CoreStrg getbs(int32_t code, CoreCidx* ix, int16_t sel);
  void setbs(int32_t code, CoreStrg text, CoreCidx* ix, int16_t sel);
  void setbv(int32_t code, CoreCidx* ix, int16_t sel);

  // Array gets: fill the values of the flagged elements (others 0).
  // getai answers codes 67 and 299 only and leaves other tables unchanged.
  void getai(int32_t code, CoreFtab<int32_t>* table, int16_t sel);
  void getab(int32_t code, CoreFtab<bool>* table, int16_t sel);
  void getad(int32_t code, CoreFtab<double>* table, int16_t sel);
  void getah(int32_t code, CoreFtab<int16_t>* table, int16_t sel);

  // getck: the state document of all instances (option byte `flag`, with
  // the POPUPMENU texts); *out points at the text kept by the engine until
  // the next getck; its length with the NUL. setck restores one.
  int32_t getck(const uint8_t** out, bool flag);
  void setck(const uint8_t* bytes, int32_t count, bool flag);
  // ckchk: the first instance's quick look at whether a restore of these
  // bytes could succeed (see InstanceApi::ckchk); true for a remote engine.
  bool ckchk(const uint8_t* bytes, int32_t count);
  // getck: the same state text copied into `out` (without the NUL) from
  // this call's own copy, so a concurrent request cannot replace it while
  // it is copied. Its size.
  int32_t getck(std::vector<uint8_t>& out, bool flag);

  // prcss: one host audio block, as the effect's process call made it.
  void prcss(const BlockCtx& block) noexcept;

  // inst0: a new counted handle to the memory pool of the first instance
  // (an empty handle when the first instance keeps no pool of the engine
  // library's kind).
  CoreHndl<CorePool> inst0();

  // empties: blocks that took the empty-graph path.
  int64_t empties() const noexcept { return empties_.load(std::memory_order_relaxed); }
  // mididrops: MIDI events of the host's event call dropped because an
  // instance-set rebuild held the engine lock.
  int64_t mididrops() const noexcept { return mididrops_.load(std::memory_order_relaxed); }

 private:
  template <class T, class Get>
  void fill(CoreFtab<T>* table, Get get);

  // What a remote call that did not succeed means for its caller, decided
  // here for every call: CoreAnsx with the call's name, whatever the status
  // (a lost link is logged once). answer: a get's value, only with success;
  // settle: a set's status.
  [[noreturn]] void failed(RpcStatus status, const char* name);
  void settle(RpcStatus status, RpcType t);
  template <class T>
  T answer(const RpcGot<T>& got, RpcType t) {
    if (!got.ok()) failed(got.status(), RemoteCmds::name(t));
    return got.value();
  }
  // silence: zeroes the block's two outputs.
  static void silence(const BlockCtx& block) noexcept;
  // dry: the block's first two inputs into its two outputs (replaced or
  // added; a missing input is silence).
  static void dry(const BlockCtx& block) noexcept;
  // lost: gives up a link that stood and broke (any thread, the audio
  // thread included: no allocation, no wait): closes every channel whose
  // lock is free, clears the remote flag, logs once. Nothing when the link
  // was not standing (set-up failures are the set-up's own).
  void lost() noexcept;

  // AllLocked: the three channel locks, held for its scope.
  class AllLocked {
   public:
    explicit AllLocked(CoreEngn& e) noexcept;
    ~AllLocked();
    AllLocked(const AllLocked&) = delete;
    AllLocked& operator=(const AllLocked&) = delete;

   private:
    CoreEngn& e_;
  };

  // linkOpen: the transports to a server and the audio fields sized, every
  // wait ending by `until` (the three locks held); no channel kept on failure.
  bool linkOpen(int32_t kind, const CoreStrg& address, int32_t port, uint64_t until);
  // handshake: the steps of cnhsk; false (or an exception) when one fails.
  bool handshake(int32_t kind, const CoreStrg& address, int32_t port, const CoreStrg& folder, const CoreStrg& file,
                 bool mode, uint64_t until);
  // chdrop: lets every channel go (the locks held).
  void chdrop() noexcept;
  // setupDone: the channels' own limits again once the link stands (the
  // locks held).
  void setupDone() noexcept;
  // lockAll / unlockAll: the three channel locks in record order.
  void lockAll() noexcept;
  void unlockAll() noexcept;

  std::atomic<int64_t> empties_{0};
  std::atomic<int64_t> mididrops_{0};
  CoreStrg address_;
  std::atomic<bool> remote_{false};
  std::atomic<bool> standing_{false};  // the link stood and was not lost since
  std::atomic<bool> dropped_{false};   // a standing link was lost: blocks play dry
  CoreHndl<CorePool> linkpool_;
  int64_t linkCap_ = 0;  // the channels' field cap once the link stands
  ChanRec recs_[kLinkChannels];
  CoreRpcs rpc_{recs_};
  std::vector<uint8_t> chunkbuf_;   // remote getck's bytes, owned by the link
  std::atomic<bool> imageLogged_{false};
};
