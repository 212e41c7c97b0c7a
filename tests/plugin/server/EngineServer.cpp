/*
 * Runs an engine object behind sockets: two accept loops turn TCP connections and pipe
 * announcements into channels, each handed to serve() on a thread of its own. serve() greets the
 * client, then repeats one cycle: read a two-byte command, read the message that belongs to it,
 * run the call on the engine, refill that same message as the reply and send a status after it.
 * Audio, handshake and status commands leave this cycle early. A listener has to be opened before
 * start(), which launches loops only for valid sockets. Connections share the script, which is
 * only read, the record file behind noteLock_ and the thread list behind threadLock_.
 */
#include "tests/plugin/server/EngineServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/remote/CoreRpcs.h"
#include "engine/remote/RemoteCmds.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/vocabulary/SocketPath.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// One element of a field, sized to its width first.
template <class T>
void setOne(CoreRfld& f, T v) {
  f.setBytes(static_cast<int32_t>(sizeof v));
  std::memcpy(f.data(), &v, sizeof v);
}
// The first element of a field, at most its bytes.
template <class T>
T getOne(const CoreRfld& f) {
  T v{};
  // The length a field states and the bytes it holds can differ, so the smaller one bounds the
  // copy. Bytes of T that the field lacks stay zero, and an empty field reads as 0.
  const int32_t held = std::min(f.bytes(), f.capacity());
  if (held > 0) std::memcpy(&v, f.data(), std::min<std::size_t>(sizeof v, static_cast<std::size_t>(held)));
  return v;
}

// The prototype slot of a call type's request.
RpcSlot slotOf(RpcType t) {
  // A get and its set share a slot because both travel in the same message layout, with the value
  // in field 1.
  switch (t) {
    case RpcType::getbl: case RpcType::setbl: return kRpcLong;
    case RpcType::getbi: case RpcType::setbi: return kRpcInt;
    case RpcType::getbd: case RpcType::setbd: return kRpcDouble;
    case RpcType::getbb: case RpcType::setbb: return kRpcBool;
    case RpcType::getbh: case RpcType::setbh: return kRpcShort;
    case RpcType::getbs: case RpcType::setbs: return kRpcText;
    case RpcType::setbv: return kRpcVoid;
    case RpcType::getai: return kRpcArrInt;
    case RpcType::getab: return kRpcArrBool;
    case RpcType::getad: return kRpcArrDbl;
    case RpcType::getah: return kRpcArrShort;
    case RpcType::getck: case RpcType::setck: return kRpcChunk;
    case RpcType::prcss: return kRpcAudio;
    case RpcType::rmldm: return kRpcImage;
    case RpcType::sdiloData: return kRpcSdData;
    case RpcType::sdiloArray: return kRpcSdArray;
  }
  // Reached by call types without a case above; they are treated as int requests.
  return kRpcInt;
}

// Tells serve() which calls send their message back ahead of the status; the others are answered
// by the status alone. Audio is absent because serve() replies to it on a separate path.
bool isGet(RpcType t) {
  switch (t) {
    case RpcType::getbl: case RpcType::getbi: case RpcType::getbd: case RpcType::getbb: case RpcType::getbh:
    case RpcType::getbs: case RpcType::getai: case RpcType::getab: case RpcType::getad: case RpcType::getah:
    case RpcType::getck: case RpcType::rmldm: case RpcType::sdiloData: case RpcType::sdiloArray:
      return true;
    default:
      return false;
  }
}

// The array gets: the flagged elements' values into field 4.
template <class T, class Wire, class Get>
void arrayReply(CoreRmsg& m, bool oversize, Get get) {
  // At most as many elements as the request carried flags for: a count
  // alone never sizes the tables.
  const CoreRfld& flags = m.field(3);
  // One flag takes one byte, so a count of 1000 with 8 flag bytes gives n = 8, and a negative
  // count gives 0.
  const int32_t n = std::clamp(getOne<int32_t>(m.field(1)), 0, std::min(flags.bytes(), flags.capacity()));
  CoreFtab<T> t;
  t.count = static_cast<uint32_t>(n);
  t.req.assign(static_cast<std::size_t>(n), 0);
  t.vec1.assign(static_cast<std::size_t>(n), 0);
  t.vec2.assign(static_cast<std::size_t>(n), 0);
  t.vals.assign(static_cast<std::size_t>(n), T{});
  for (int32_t i = 0; i < n; ++i) t.req[static_cast<std::size_t>(i)] = flags.data()[i];
  get(t);
  // Only the reply grows, not the tables the engine fills. With n = 4 and 4-byte elements the
  // oversized field is 56 bytes: 16 of values, then 40 that keep the 0x5a filler.
  const int32_t out = oversize ? n + 10 : n;
  CoreRfld& f = m.field(4);
  f.setBytes(out * static_cast<int32_t>(sizeof(Wire)));
  std::memset(f.data(), 0x5a, static_cast<std::size_t>(f.bytes()));
  for (int32_t i = 0; i < n; ++i) {
    // Wire fixes the element's width in the reply independently of T: a bool goes out as one
    // uint8_t.
    const Wire w = static_cast<Wire>(t.vals[static_cast<std::size_t>(i)]);
    std::memcpy(f.data() + sizeof(Wire) * static_cast<std::size_t>(i), &w, sizeof w);
  }
}

}  // namespace

// Values are read word by word, so "text 366 1.4.379" stores "1.4.379" under 366 and a text answer
// ends at its first blank. A text or int line without a readable code and value adds nothing, and
// a later line for the same code replaces the earlier one.
ServerScript ServerScript::parse(const std::string& text) {
  ServerScript s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word;
    l >> word;
    int32_t a = 0;
    if (word == "text") {
      std::string v;
      if (l >> a >> v) s.texts[a] = v;
    } else if (word == "int") {
      int32_t v = 0;
      if (l >> a >> v) s.ints[a] = v;
    } else if (word == "hello") {
      l >> s.hello;
    } else if (l >> a) {
      // Any other word followed by a number gets here and matches none of these. The sets are
      // independent, so one command may be in several of them.
      if (word == "refuse") s.refuse.insert(a);
      if (word == "stall") s.stall.insert(a);
      if (word == "close") s.close.insert(a);
      if (word == "oversize") s.oversize.insert(a);
    }
  }
  return s;
}

EngineServer::EngineServer(CoreEngn& eng, ServerScript script, std::string record)
    : eng_(eng), script_(std::move(script)), record_(std::move(record)) {}

EngineServer::~EngineServer() {
  stop_ = true;
  std::lock_guard<std::mutex> g(threadLock_);
  for (std::thread& t : threads_)
    if (t.joinable()) t.detach();
}

// The file is opened and closed for each line, so a finished line can be read while the server
// still runs. The lock keeps lines from different connection threads from mixing.
void EngineServer::note(const std::string& line) {
  if (record_.empty()) return;
  std::lock_guard<std::mutex> g(noteLock_);
  if (FILE* f = std::fopen(record_.c_str(), "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

int32_t EngineServer::listenTcp() {
  tcp_ = plat::Socket(plat::Socket::Kind::tcp);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so the number is known only after the bind and is
  // read back at the end.
  a.sin_port = 0;
  const int one = 1;
  ::setsockopt(tcp_.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(tcp_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !tcp_.listen(16)) return 0;
  return tcp_.localPort();
}

bool EngineServer::listenPipe(int32_t number) {
  const std::string prefix = localSocketPrefix().text();
  // Everything before the last slash is the folder: a prefix "/a/b/c" gives "/a/b". It is kept in
  // a member because acceptPipe() looks for the clients' own sockets in the same folder.
  pipeFolder_ = prefix.substr(0, prefix.rfind('/'));
  pipe_ = plat::Socket(plat::Socket::Kind::local);
  const std::string path = pipeFolder_ + "/" + txtPipeNameInfix.text() + std::to_string(number);
  // A socket left by an earlier server of this number in the private
  // folder goes first.
  ::unlink(path.c_str());
  return pipe_.bindLocal(path) && pipe_.listen(16);
}

void EngineServer::start() {
  // The TCP loop may already be adding connection threads while the pipe loop's thread is still
  // being added here, so the list needs the lock from the first entry on.
  std::lock_guard<std::mutex> g(threadLock_);
  if (tcp_.valid()) threads_.emplace_back([this] { acceptTcp(); });
  if (pipe_.valid()) threads_.emplace_back([this] { acceptPipe(); });
}

void EngineServer::acceptTcp() {
  while (!stop_) {
    plat::Socket conn = tcp_.accept(200);
    // Without a connection the loop goes round again, which is where stop_ is looked at.
    if (!conn.valid()) continue;
    // Replies leave at once, as the client's requests do.
    const int one = 1;
    ::setsockopt(conn.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Both accept loops draw from this one atomic counter, so a TCP and a pipe connection never
    // get the same number in the record.
    const int32_t id = next_++;
    std::lock_guard<std::mutex> g(threadLock_);
    // The socket is moved into the closure and from there into the channel, so the connection's
    // thread owns it; moving it out again is why the lambda is mutable.
    threads_.emplace_back([this, id, c = std::move(conn)]() mutable {
      CoreSckt ch(kChanTcp);
      ch.attach(std::move(c));
      serve(ch, id);
    });
  }
}

void EngineServer::acceptPipe() {
  while (!stop_) {
    plat::Socket in = pipe_.accept(200);
    if (!in.valid()) continue;
    // The announcement: a frame naming the peer's private socket.
    unsigned char head[CorePipe::kHeader];
    if (in.recvSome(head, sizeof head, 5000) != static_cast<long>(sizeof head)) continue;
    int32_t len = 0;
    // The length stands at offset 4 of the header and counts the header itself. The check below
    // demands at least one byte of name and caps the string allocated for it.
    std::memcpy(&len, head + 4, 4);
    if (len < CorePipe::kHeader + 1 || len > CorePipe::kFrameSize) continue;
    std::string name(static_cast<std::size_t>(len - CorePipe::kHeader), '\0');
    std::size_t got = 0;
    // A stream may deliver the name in pieces, so reading goes on until it is full or a read
    // brings nothing.
    while (got < name.size()) {
      const long r = in.recvSome(name.data() + got, name.size() - got, 5000);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // Cuts the name at its first zero byte, so that a terminator or padding does not become part
    // of the path.
    name = name.c_str();
    // Only a plain name in the private folder.
    if (got < name.size() || name.empty() || name.find('/') != std::string::npos) continue;
    plat::Socket back(plat::Socket::Kind::local);
    // The server connects to the client's socket, and requests and replies then travel over this
    // connection; the accepted one served only for the announcement.
    if (back.connectLocal(pipeFolder_ + "/" + name, 5000) != 0) continue;
    const int32_t id = next_++;
    std::lock_guard<std::mutex> g(threadLock_);
    threads_.emplace_back([this, id, c = std::move(back)]() mutable {
      CoreSckt ch(kChanPipe);
      ch.attach(std::move(c));
      serve(ch, id);
    });
  }
}

void EngineServer::serve(CoreSckt& ch, int32_t id) {
  // A client may stay quiet between its calls for as long as it likes.
  ch.limits().replyMs = 24 * 3600 * 1000;
  CoreHndl<CorePool> pool(new CorePool);
  ChanRec rec;
  CoreRpcs::links(rec, pool);
  // The connection has one message object per slot, reused for every request. A reply therefore
  // overwrites the fields it was read from, and whatever is still needed must be taken out first.
  auto proto = [&rec](int32_t s) -> CoreRmsg& { return **rec.protos.at(static_cast<uint32_t>(s)); };
  const std::string greeting(txtRemoteGreeting.text(), 9);
  ch.write(greeting.data(), 9);
  if (!ch.flush()) return;
  CoreRmsg& head = proto(kRpcHeader);
  CoreRmsg& status = proto(kRpcStatus);
  const std::string who = "conn=" + std::to_string(id);
  while (!stop_ && ch.ready()) {
    // The command is read as an int16_t, so a header field of any other width ends the connection.
    if (!head.read(ch) || !ch.ready() || head.field(0).bytes() != 2) return;
    const int16_t cmd = getOne<int16_t>(head.field(0));
    if (cmd == kCmdClose) {
      note(who + " cmd=3");
      return;
    }
    if (cmd == kCmdNone) {
      // This command carries a status value from the client; it is recorded and gets no answer.
      if (!status.read(ch)) return;
      note(who + " cmd=0 value=" + std::to_string(getOne<int32_t>(status.field(0))));
      continue;
    }
    if (cmd == kCmdRemote || cmd == kCmdRemoteMode) {
      CoreRmsg& m = proto(kRpcHello);
      if (!m.read(ch)) return;
      note(who + " cmd=" + std::to_string(cmd) + " folder=" + m.gettx().text());
      // The handshake's own message goes back with field 0 replaced by the scripted value, and no
      // status follows it.
      setOne<int32_t>(m.field(0), script_.hello);
      m.write(ch);
      ch.flush();
      continue;
    }
    RpcType types[2];
    const int32_t found = RemoteCmds::back(cmd, types);
    if (found == 0) {
      note(who + " cmd=" + std::to_string(cmd) + " unknown");
      return;
    }
    RpcType t = types[0];
    // The message has to be read before the type is final, because a command that maps to two
    // types is told apart by the value's width. The final t then decides which engine call runs
    // and whether a value is sent back.
    CoreRmsg& m = proto(slotOf(t));
    if (!m.read(ch)) {
      note(who + " cmd=" + std::to_string(cmd) + " unreadable");
      return;
    }
    // 5034 is getbd or setbi of 467: the value's width tells them apart.
    if (found == 2) t = m.field(1).bytes() == 8 ? RpcType::getbd : RpcType::setbi;
    // These comparisons rely on the order of the slot constants: the scalar slots come first, up
    // to kRpcWide, and the array slots lie together from kRpcArrInt to kRpcArrShort.
    const bool scalar = slotOf(t) <= kRpcWide;
    const int32_t code = getOne<int32_t>(m.field(0));
    const bool array = slotOf(t) >= kRpcArrInt && slotOf(t) <= kRpcArrShort;
    // The selector is in field 5 of a scalar request and field 2 of an array request; other
    // requests have none and use 0.
    const auto sel = scalar || array ? getOne<int16_t>(m.field(scalar ? 5 : 2)) : int16_t{0};
    CoreCidx ix{0, 0};
    if (scalar) ix = CoreCidx{getOne<int32_t>(m.field(3)), getOne<int32_t>(m.field(4))};
    // Field 2 says whether the request has an index. If it is 0 the engine gets a null pointer,
    // although the index value is still recorded.
    CoreCidx* at = scalar && getOne<uint8_t>(m.field(2)) != 0 ? &ix : nullptr;
    std::string line = who + " cmd=" + std::to_string(cmd) + " type=" + RemoteCmds::name(t);
    // In audio and chunk messages field 0 is a frame count or a chunk length, not a setting code,
    // so it is not recorded as one.
    if (t != RpcType::prcss && t != RpcType::getck && t != RpcType::setck)
      line += " code=" + std::to_string(code) + " sel=" + std::to_string(sel);
    if (scalar) line += " hasix=" + std::to_string(at != nullptr ? 1 : 0) + " ix=" + std::to_string(ix.index);
    if (t == RpcType::setbb || t == RpcType::setbv) line += " value=" + std::to_string(getOne<uint8_t>(m.field(1)));
    if (t == RpcType::prcss) line += " frames=" + std::to_string(code);
    note(line);
    // The line is noted before the scripted close or stall, so the record also shows the command
    // that met it.
    if (script_.close.count(cmd) != 0) return;
    if (script_.stall.count(cmd) != 0) {
      unsigned char b;
      // Swallows what the client sends without answering until a read fails.
      while (ch.readn(&b, 1)) {
      }
      return;
    }
    const bool big = script_.oversize.count(cmd) != 0;
    if (t == RpcType::prcss) {
      const bool dbl = getOne<uint8_t>(m.field(4)) != 0;
      const int32_t w = dbl ? 8 : 4;
      // At most the frames the request carried: a frame count alone never
      // sizes the block.
      const CoreRfld& first = m.field(7);
      // A request for 512 frames whose first channel holds 1024 bytes of 4-byte samples is run
      // with 256 frames.
      const int32_t n = std::clamp(code, 0, std::min(first.bytes(), first.capacity()) / w);
      // All four input blocks exist at full length whatever the request carried, so each pointer
      // given to the engine covers n frames; samples that did not arrive are silence.
      std::vector<std::vector<unsigned char>> in(4), out(2);
      void* ip[4];
      void* op[2];
      for (int32_t k = 0; k < 4; ++k) {
        in[k].assign(static_cast<std::size_t>(n * w), 0);
        const CoreRfld& f = m.field(7 + k);
        const int32_t carried = std::min({f.bytes(), f.capacity(), n * w});
        if (carried > 0) std::memcpy(in[k].data(), f.data(), static_cast<std::size_t>(carried));
        ip[k] = in[k].data();
      }
      for (int32_t k = 0; k < 2; ++k) {
        out[k].assign(static_cast<std::size_t>(n * w), 0);
        op[k] = out[k].data();
      }
      // The engine adds into zeroed outputs or replaces them: either way the
      // reply is the block the engine made. It reads no more input channels
      // than the request carries.
      const auto carriedChannels = [&m](int32_t field) {
        return static_cast<int16_t>(std::clamp<int32_t>(getOne<int16_t>(m.field(field)), 0, 4));
      };
      eng_.prcss(BlockCtx{.in = ip,
                          .out = op,
                          .frames = n,
                          .format = dbl ? SampleFormat::f64 : SampleFormat::f32,
                          .replacing = getOne<uint8_t>(m.field(1)) != 0,
                          .channels = carriedChannels(5),
                          .hostChannels = carriedChannels(6),
                          .level = getOne<int16_t>(m.field(2)),
                          .tempo = getOne<double>(m.field(3))});
      // The outputs return in fields 7 and 8, which brought the first two inputs; those were
      // copied out above, so they may be overwritten.
      for (int32_t k = 0; k < 2; ++k) {
        CoreRfld& f = m.field(7 + k);
        // An oversized audio reply has one extra zero frame per channel: 256 frames of 4-byte
        // samples make 1028 bytes instead of 1024.
        f.setBytes(big ? (n + 1) * w : n * w);
        if (f.bytes() > 0) std::memset(f.data(), 0, static_cast<std::size_t>(f.bytes()));
        if (!out[k].empty()) std::memcpy(f.data(), out[k].data(), out[k].size());
      }
      m.write(ch);
      ch.flush();
      // Audio is answered by its message alone: no status follows, and a scripted refusal has no
      // effect on it.
      continue;
    }
    int32_t result = kRemoteStatusOk;
    // An exception from the engine becomes a line in the record and a failed status, and the
    // connection goes on to the next request.
    try {
      switch (t) {
        case RpcType::getbl: setOne<int32_t>(m.field(1), eng_.getbl(code, at, sel)); break;
        case RpcType::setbl: eng_.setbl(code, getOne<int32_t>(m.field(1)), at, sel); break;
        case RpcType::getbi: {
          // A scripted answer takes precedence, and the engine is then not asked at all.
          const auto s = script_.ints.find(code);
          setOne<int32_t>(m.field(1), s != script_.ints.end() ? s->second : eng_.getbi(code, at, sel));
          break;
        }
        case RpcType::setbi: eng_.setbi(code, getOne<int32_t>(m.field(1)), at, sel); break;
        case RpcType::getbd: setOne<double>(m.field(1), eng_.getbd(code, at, sel)); break;
        case RpcType::setbd: eng_.setbd(code, getOne<double>(m.field(1)), at, sel); break;
        case RpcType::getbb: setOne<uint8_t>(m.field(1), eng_.getbb(code, at, sel) ? 1 : 0); break;
        case RpcType::setbb: eng_.setbb(code, getOne<uint8_t>(m.field(1)) != 0, at, sel); break;
        case RpcType::getbh: setOne<int16_t>(m.field(1), eng_.getbh(code, at, sel)); break;
        case RpcType::setbh: eng_.setbh(code, getOne<int16_t>(m.field(1)), at, sel); break;
        case RpcType::getbs: {
          const auto s = script_.texts.find(code);
          m.settx(1, s != script_.texts.end() ? CoreStrg(s->second.c_str()) : eng_.getbs(code, at, sel));
          break;
        }
        case RpcType::setbs: eng_.setbs(code, m.gettx(), at, sel); break;
        case RpcType::setbv: eng_.setbv(code, at, sel); break;
        case RpcType::getai:
          arrayReply<int32_t, int32_t>(m, big, [&](CoreFtab<int32_t>& tb) { eng_.getai(code, &tb, sel); });
          break;
        case RpcType::getab:
          arrayReply<bool, uint8_t>(m, big, [&](CoreFtab<bool>& tb) { eng_.getab(code, &tb, sel); });
          break;
        case RpcType::getad:
          arrayReply<double, double>(m, big, [&](CoreFtab<double>& tb) { eng_.getad(code, &tb, sel); });
          break;
        case RpcType::getah:
          arrayReply<int16_t, int16_t>(m, big, [&](CoreFtab<int16_t>& tb) { eng_.getah(code, &tb, sel); });
          break;
        case RpcType::getck: {
          std::vector<uint8_t> chunk;
          const int32_t n = eng_.getck(chunk, getOne<uint8_t>(m.field(2)) != 0);
          // Here oversize means a false length: for a 100-byte chunk field 0 says 105 while field
          // 1 holds 100.
          setOne<int32_t>(m.field(0), big ? n + 5 : n);
          m.field(1).setBytes(n);
          if (n > 0) std::memcpy(m.field(1).data(), chunk.data(), static_cast<std::size_t>(n));
          break;
        }
        case RpcType::setck: {
          const CoreRfld& f = m.field(1);
          // The stated length counts only up to what field 1 carries, and a negative one becomes 0
          // below.
          const int32_t n = std::min(getOne<int32_t>(m.field(0)), f.bytes());
          eng_.setck(f.data(), std::max(0, n), getOne<uint8_t>(m.field(2)) != 0);
          break;
        }
        default:
          // Call types the engine is not asked for end here; those that isGet() lists still send
          // their message back, followed by the failed status.
          result = kRemoteStatusOk - 1;
          break;
      }
    } catch (const CoreAnsx& e) {
      note(who + " failed: " + e.msg().text());
      result = kRemoteStatusOk - 1;
    } catch (const std::exception& e) {
      note(who + " failed: " + e.what());
      result = kRemoteStatusOk - 1;
    } catch (...) {
      note(who + " failed");
      result = kRemoteStatusOk - 1;
    }
    // A refusal changes only the status: the engine call has already run, so a refused set has
    // still been passed to the engine.
    if (script_.refuse.count(cmd) != 0) result = kRemoteStatusOk - 1;
    if (isGet(t)) {
      if (big && scalar) {
        CoreRfld& f = m.field(1);
        // An oversized scalar or text answer is a value field of 1 MiB, replacing what the engine
        // or the script gave.
        f.setBytes(1 << 20);
        std::memset(f.data(), 0x7f, static_cast<std::size_t>(f.bytes()));
      }
      // The value goes before the status, and it is sent even when the call failed, so the
      // sequence of messages does not depend on the outcome.
      m.write(ch);
    }
    setOne<int32_t>(status.field(0), result);
    status.write(ch);
    ch.flush();
  }
}
