#pragma once
// RemoteCmds: the command codes of the typed calls on a remote engine, as
// one table of data that the client, the test server and the tests share.
// Six call types take a command that depends on the setting code (a code not
// listed takes the type's default); the others take one fixed command.
#include <cstdint>

// RpcType: a typed call of the engine object.
enum class RpcType : int8_t {
  getbl, setbl, getbi, setbi, getbd, setbd, getbb, setbb, getbh, setbh, getbs, setbs, setbv,
  getai, getab, getad, getah, getck, setck, prcss, rmldm, sdiloData, sdiloArray,
};

// Fixed commands of the calls that the stubs do not name themselves.
enum RemoteCommand : int16_t {
  kCmdNone = 0,       // the header of the engine-link value (code 358)
  kCmdRemote = 1,     // handshake in local mode
  kCmdRemoteMode = 2, // handshake in remote mode
  kCmdClose = 3,      // close of a channel
  kCmdSetck = 1014,
  kCmdGetck = 1015,
  kCmdRmldm = 7000,
  kCmdSdiloData = 7011,
  kCmdSdiloArray = 7012,
};

// Setting codes the remote link treats itself.
inline constexpr int32_t kRemoteLinkCode = 358;   // int: the handshake's reply, sent to every channel
inline constexpr int32_t kRemoteHereCode = 398;   // bool: "runs on a server", true without traffic
inline constexpr int32_t kRemoteVersion = 366;    // text: the server's protocol version
inline constexpr int32_t kRemoteMoveHost = 488;   // text: the server to move to
inline constexpr int32_t kRemoteMovePort = 489;   // int: its port, none when 0 or less

class RemoteCmds {
 public:
  // of: the command of call type `t` for setting `code`.
  static int16_t of(RpcType t, int32_t code) noexcept;
  // back: the call types that send command `cmd` (a server reads the
  // setting code from the request): up to two into `types` (5034 is getbd
  // or setbi, told apart by the request's value width); their number, 0 for
  // an unknown command.
  static int32_t back(int16_t cmd, RpcType types[2]) noexcept;
  // name: the call name a refused call raises with.
  static const char* name(RpcType t) noexcept;
};
