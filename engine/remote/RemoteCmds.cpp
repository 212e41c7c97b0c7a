/*
 * Turns a typed call and its setting code into a 16-bit command, and turns a command back into the
 * call types that may have sent it. Both directions read the same constant table, one row per call
 * type, so a change to a row reaches both at once. A row holds a fallback command and, for some
 * types, a short map of commands by setting code that is searched from front to back.
 */
#include "engine/remote/RemoteCmds.h"

#include <iterator>

#include "engine/remote/CoreRpcs.h"

namespace {

struct CodeCmd {
  int32_t code;
  int16_t cmd;
};

// The commands of the six code-dependent call types.
constexpr CodeCmd kGetbi[] = {
    {362, 4},     {363, 5},     {364, 6},     {365, 9},     {376, 10},    {377, 11},    {380, 13},
    {381, 14},    {382, 15},    {395, 23},    {404, 25},    {447, 5001},  {448, 5055}, {449, 5004},
    {451, 5008},  {454, 5011},  {455, 5012},  {457, 5015},  {458, 5017},  {459, 5019}, {460, 5022},
    {464, 5027},  {465, 5029},  {467, 5033},  {468, 5039},  {469, 5038},  {470, 5040}, {473, 5044},
    {475, 5048},  {476, 5050},  {489, 6003},  {502, 7003},  {504, 7008}};
constexpr CodeCmd kSetbi[] = {{405, 28},   {449, 5003}, {451, 5007}, {452, 5009}, {453, 5010}, {457, 5014},
                              {458, 5016}, {459, 5018}, {464, 5028}, {465, 5030}, {467, 5034}, {468, 5037},
                              {473, 5045}, {476, 5049}, {489, 6005}, {561, 5058}, {562, 5059}};
// Code 467 gives 5034 here and in kSetbi too, so that command alone does not tell the call type;
// `back` reports both.
constexpr CodeCmd kGetbd[] = {{413, 33}, {461, 5021}, {462, 5023}, {463, 5025}, {467, 5034}};
constexpr CodeCmd kSetbd[] = {{461, 5020}, {462, 5024}, {463, 5026}};
// A code has meaning only together with its call type: 448 gives 5002 here but 5055 in kGetbi.
constexpr CodeCmd kGetbb[] = {{367, 7},    {385, 16},   {386, 17},   {387, 18},   {388, 19},   {389, 20},
                              {390, 21},   {402, 24},   {406, 29},   {411, 32},   {435, 34},   {436, 35},
                              {437, 36},   {448, 5002}, {456, 5013}, {472, 5043}, {474, 5046}, {492, 6006},
                              {500, 7001}, {501, 7002}, {552, 37},   {553, 5052}, {554, 5053}};
constexpr CodeCmd kSetbb[] = {{474, 5047}, {554, 5054}};
constexpr CodeCmd kGetbs[] = {{366, 8},    {378, 12},   {393, 22},   {404, 26},   {409, 30},
                              {446, 5000}, {450, 5006}, {466, 5031}, {467, 5035}, {471, 5042},
                              {477, 5051}, {487, 6000}, {488, 6002}, {558, 5056}, {590, 1024}};
constexpr CodeCmd kSetbs[] = {{404, 27},   {409, 31},   {450, 5005}, {466, 5032}, {467, 5036},
                              {471, 5041}, {487, 6001}, {488, 6004}, {558, 5057}, {590, 1023}};

struct TypeRow {
  RpcType type;
  int16_t fallback;    // the type's default or fixed command
  const CodeCmd* map;  // code-dependent commands, or none
  // Stays 0 where `map` is null, which keeps the search loops from touching the null pointer.
  int32_t n;
  const char* name;
};

// Takes the array by reference so that its length is deduced; entries added to a map are counted
// without further edits.
template <std::size_t N>
constexpr int32_t cmdLen(const CodeCmd (&)[N]) {
  return static_cast<int32_t>(N);
}

constexpr TypeRow kRows[] = {
    {RpcType::getbl, kCmdGetbl, nullptr, 0, "getbl"},
    {RpcType::setbl, kCmdSetbl, nullptr, 0, "setbl"},
    {RpcType::getbi, kCmdGetbi, kGetbi, cmdLen(kGetbi), "getbi"},
    {RpcType::setbi, kCmdSetbi, kSetbi, cmdLen(kSetbi), "setbi"},
    {RpcType::getbd, kCmdGetbd, kGetbd, cmdLen(kGetbd), "getbd"},
    {RpcType::setbd, kCmdSetbd, kSetbd, cmdLen(kSetbd), "setbd"},
    {RpcType::getbb, kCmdGetbb, kGetbb, cmdLen(kGetbb), "getbb"},
    {RpcType::setbb, kCmdSetbb, kSetbb, cmdLen(kSetbb), "setbb"},
    {RpcType::getbh, kCmdGetbh, nullptr, 0, "getbh"},
    {RpcType::setbh, kCmdSetbh, nullptr, 0, "setbh"},
    {RpcType::getbs, kCmdGetbs, kGetbs, cmdLen(kGetbs), "getbs"},
    {RpcType::setbs, kCmdSetbs, kSetbs, cmdLen(kSetbs), "setbs"},
    {RpcType::setbv, kCmdSetbv, nullptr, 0, "setbv"},
    {RpcType::getai, kCmdGetai, nullptr, 0, "getai"},
    {RpcType::getab, kCmdGetab, nullptr, 0, "getab"},
    {RpcType::getad, kCmdGetad, nullptr, 0, "getad"},
    {RpcType::getah, kCmdGetah, nullptr, 0, "getah"},
    {RpcType::getck, kCmdGetck, nullptr, 0, "getck"},
    {RpcType::setck, kCmdSetck, nullptr, 0, "setck"},
    {RpcType::prcss, kCmdAudio, nullptr, 0, "prcss"},
    {RpcType::rmldm, kCmdRmldm, nullptr, 0, "getbi"},
    {RpcType::sdiloData, kCmdSdiloData, nullptr, 0, "sdilo"},
    {RpcType::sdiloArray, kCmdSdiloArray, nullptr, 0, "sdilo"},
};

// Proves during the build that row i belongs to the type with value i, since cmdRow indexes by
// that value without searching. A new call type needs its row at the matching position.
constexpr bool inOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i)
    if (static_cast<int>(kRows[i].type) != i) return false;
  return true;
}
static_assert(inOrder(), "one row per call type, in the type's order");

const TypeRow& cmdRow(RpcType t) noexcept { return kRows[static_cast<int>(t)]; }

}  // namespace

// The first entry with the code wins, and a code without an entry gets the fallback: getbi with
// 447 gives 5001, while getbi with 448 gives 5055.
int16_t RemoteCmds::of(RpcType t, int32_t code) noexcept {
  const TypeRow& r = cmdRow(t);
  for (int32_t i = 0; i < r.n; ++i)
    if (r.map[i].code == code) return r.map[i].cmd;
  return r.fallback;
}

// Rows are tried in RpcType order, so 5034 yields setbi in types[0] and getbd in types[1]. Slots
// past the returned number are left unwritten.
int32_t RemoteCmds::back(int16_t cmd, RpcType types[2]) noexcept {
  int32_t found = 0;
  for (const TypeRow& r : kRows) {
    bool hit = r.fallback == cmd;
    // A fallback match skips the map, and the loop stops at its first hit, so one row adds its
    // type at most once.
    for (int32_t i = 0; !hit && i < r.n; ++i) hit = r.map[i].cmd == cmd;
    if (hit && found < 2) types[found++] = r.type;
  }
  return found;
}

// Names are not unique: rmldm shares "getbi" and both sdilo types share "sdilo", so a name cannot
// identify a type.
const char* RemoteCmds::name(RpcType t) noexcept { return cmdRow(t).name; }
