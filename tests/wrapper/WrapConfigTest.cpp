// The wrapper's configuration on temporary bundles: where the engine file
// and the first document are found, the redirection forms, both document
// readers and the options they give.
#include <string>

#include <gtest/gtest.h>

#include "tests/wrapper/WrapRig.h"
#include "wrapper/JXWrapper.h"
#include "wrapper/WrapConfig.h"

namespace {

// Checks how configuration is found and read by laying out temporary bundles on disk and comparing
// what the static lookups return. A live WrapBundle aims WrapPath at its own folder, and calls
// such as rdopt, rdchlay and findeng take no path, so the bundle has to be built and filled before
// they run. Scoped blocks end one bundle before the next begins, because its destructor clears
// that shared aim. The JXWrapper queries need no bundle: they load text directly, reusing one
// reader for several documents.
std::string canon(const std::string& p) { return juce::File(p).getFullPathName().toStdString(); }

// Starts from a fresh CoreWopt and reads whichever bundle is aimed at the moment of the call.
CoreWopt options() {
  CoreWopt o;
  WrapConfig::rdopt(o);
  return o;
}

}  // namespace

// c/a.xml wins over b.xml although its bare name sorts before it, so the file name alone does not
// decide. A folder without documents gives an empty path.
TEST(WrapConfig, TheLastDocumentBelowResourcesIsTheFirstDocument) {
  WrapBundle b;
  EXPECT_EQ(WrapConfig::frstdoc(WrapPath::rsrcs()).toStdString(), "");
  b.put("a.xml", "<MASTER/>");
  const std::string second = b.put("b.xml", "<MASTER/>");
  EXPECT_EQ(WrapConfig::frstdoc(WrapPath::rsrcs()).toStdString(), second);
  const std::string deeper = b.put("c/a.xml", "<MASTER/>");
  EXPECT_EQ(WrapConfig::frstdoc(WrapPath::rsrcs()).toStdString(), deeper);
}

// Only first.xml is written in these cases, so rsvredir returns a target path whether or not a
// file exists there.
TEST(WrapConfig, RedirectionForms) {
  struct Case {
    const char* label;
    std::string first;     // the first document's text
    std::string expected;  // path relative to the bundle's folder; empty: none
  };
  // Levels count upwards from Resources: 1 is Contents, 2 is ZUQ.vst3, 3 is the folder holding the
  // bundle. Zero and below stay in Resources. The JSON rows are stored in first.xml too, so the
  // content picks the reader, not the extension.
  const Case cases[] = {
      {"level 3: beside the bundle", "<MASTER><REDIRECTPARENTLEVEL>3</REDIRECTPARENTLEVEL></MASTER>", "ZUQ.xml"},
      {"level 0: in Resources", "<MASTER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></MASTER>",
       "ZUQ.vst3/Contents/Resources/ZUQ.xml"},
      {"level -2: in Resources", "<MASTER><REDIRECTPARENTLEVEL>-2</REDIRECTPARENTLEVEL></MASTER>",
       "ZUQ.vst3/Contents/Resources/ZUQ.xml"},
      {"both keys: REDIRECT wins",
       "<MASTER><REDIRECTPARENTLEVEL>3</REDIRECTPARENTLEVEL><REDIRECT> sub/o.xml </REDIRECT></MASTER>",
       "ZUQ.vst3/Contents/Resources/sub/o.xml"},
      {"relative REDIRECT: under Resources", "<MASTER><REDIRECT>../x.xml</REDIRECT></MASTER>",
       "ZUQ.vst3/Contents/x.xml"},
      {"small-letter root in XML", "<master><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></master>",
       "ZUQ.vst3/Contents/Resources/ZUQ.xml"},
      {"JSON MASTER", R"({"MASTER": {"REDIRECTPARENTLEVEL": 0}})", "ZUQ.vst3/Contents/Resources/ZUQ.xml"},
      {"JSON small-letter root", R"({"master": {"REDIRECTPARENTLEVEL": 0}})", ""},
      {"JSON top level not an object", R"([1, 2])", ""},
      {"no redirection key", "<MASTER><OPTIMIZECPU>1</OPTIMIZECPU></MASTER>", ""},
      {"other root", "<OTHER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></OTHER>", ""},
      {"neither XML nor JSON", "REDIRECTPARENTLEVEL=0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WrapBundle b;
    const std::string first = b.put("first.xml", c.first);
    const std::string got = WrapConfig::rsvredir(WrapPath::rsrcs(), first, WrapPath::basnm()).toStdString();
    // An empty expectation must skip the join, which would otherwise turn "no redirection" into
    // the bundle's folder.
    EXPECT_EQ(got, c.expected.empty() ? std::string() : canon(b.dir / c.expected));
  }
  {
    SCOPED_TRACE("absolute REDIRECT");
    WrapBundle b;
    // An absolute path is taken as it stands instead of being put under Resources, so the result
    // is compared without canon.
    const std::string first = b.put("first.xml", "<MASTER><REDIRECT>" + (b.dir / "far/cfg.xml") + "</REDIRECT></MASTER>");
    EXPECT_EQ(WrapConfig::rsvredir(WrapPath::rsrcs(), first, "ZUQ").toStdString(), b.dir / "far/cfg.xml");
  }
}

TEST(WrapConfig, OptionsComeFromTheConfigurationProperOnly) {
  {
    SCOPED_TRACE("options in the first document without redirection: defaults");
    WrapBundle b;
    // Both values are the opposite of the defaults expected below, so reading them from this
    // document by mistake would show.
    b.put("first.xml", "<MASTER><OPTIMIZECPU>1</OPTIMIZECPU><TSAFE>0</TSAFE></MASTER>");
    const CoreWopt o = options();
    EXPECT_FALSE(o.optimizecpu);
    EXPECT_TRUE(o.tsafe);
    EXPECT_EQ(o.optimizecputhreshold, -100);
    EXPECT_FALSE(o.debugwin);
    // The starting values are markers: without a configuration, rdchlay returns false and leaves
    // all three arguments untouched.
    int in = 5, out = 6;
    juce::String format = "kept";
    EXPECT_FALSE(WrapConfig::rdchlay(in, out, &format));
    EXPECT_EQ(in, 5);
    EXPECT_EQ(out, 6);
    EXPECT_EQ(format, "kept");
  }
  {
    SCOPED_TRACE("every key");
    WrapBundle b;
    // config adds a level 0 redirection, so ZUQ.xml is first document and configuration at once.
    // The padded values check that spaces around numbers and the format are dropped.
    b.config("<OPTIMIZECPU>1</OPTIMIZECPU><SETCHUNK>0</SETCHUNK><DOUBLEPROC>0</DOUBLEPROC><ALSUPPORT>0</ALSUPPORT>"
             "<TSAFE>0</TSAFE><INPUTCHANNELS>8</INPUTCHANNELS><OUTPUTCHANNELS>2</OUTPUTCHANNELS>"
             "<TOOLBAR> 12 </TOOLBAR><STATEBYPASS>0</STATEBYPASS>"
             "<OPTIMIZECPUTHRESHOLD> -60 </OPTIMIZECPUTHRESHOLD><DEBUGWIN>1</DEBUGWIN><AAXFORMAT> 5.1 </AAXFORMAT>");
    CoreWopt o;
    // No key in the document sets silence, so the 0 expected below shows that rdopt overwrites
    // what the caller left there.
    o.silence = 99;
    WrapConfig::rdopt(o);
    EXPECT_TRUE(o.optimizecpu);
    EXPECT_FALSE(o.setchunk);
    EXPECT_FALSE(o.doubleproc);
    EXPECT_FALSE(o.alsupport);
    EXPECT_FALSE(o.tsafe);
    EXPECT_EQ(o.inputchannels, 8);
    EXPECT_EQ(o.outputchannels, 2);
    EXPECT_EQ(o.toolbar, 12);
    EXPECT_FALSE(o.statebypass);
    EXPECT_EQ(o.optimizecputhreshold, -60);
    EXPECT_TRUE(o.debugwin);
    EXPECT_EQ(o.silence, 0);
    int in = 0, out = 0;
    juce::String format;
    EXPECT_TRUE(WrapConfig::rdchlay(in, out, &format));
    EXPECT_EQ(in, 8);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(format, "5.1");
  }
  {
    SCOPED_TRACE("a boolean written as a word reads as 0");
    WrapBundle b;
    b.config("<OPTIMIZECPU>true</OPTIMIZECPU>");
    EXPECT_FALSE(options().optimizecpu);
  }
  {
    SCOPED_TRACE("JSON configuration");
    WrapBundle b;
    // A real JSON boolean counts as true, unlike the XML word above, and a quoted "3" is still
    // read as a number.
    b.put("ZUQ.xml", R"({"MASTER": {"REDIRECTPARENTLEVEL": 0, "OPTIMIZECPU": true, "TOOLBAR": "3",
                                     "OPTIMIZECPUTHRESHOLD": -80, "DEBUGWIN": "yes"}})");
    const CoreWopt o = options();
    EXPECT_TRUE(o.optimizecpu);
    EXPECT_EQ(o.toolbar, 3);
    EXPECT_EQ(o.optimizecputhreshold, -80);
    EXPECT_FALSE(o.debugwin);  // a word reads as 0
  }
  {
    SCOPED_TRACE("channel counts kept to 0..64; output count alone is not multichannel");
    WrapBundle b;
    // The limits clamp rather than reject: 100000 becomes 64 and -5 becomes 0.
    b.config("<INPUTCHANNELS>100000</INPUTCHANNELS><OUTPUTCHANNELS>-5</OUTPUTCHANNELS>");
    const CoreWopt o = options();
    EXPECT_EQ(o.inputchannels, 64);
    EXPECT_EQ(o.outputchannels, 0);
    // The second bundle moves the aim to itself while the first is still alive. When it goes, the
    // aim is cleared, not handed back, so nothing may be read through the first one afterwards.
    WrapBundle c;
    c.config("<OUTPUTCHANNELS>4</OUTPUTCHANNELS>");
    // Here false does not mean untouched: a configuration exists, so the counts become 0 and 4 and
    // the format falls back to 7.1.2.
    int in = 9, out = 9;
    juce::String format;
    EXPECT_FALSE(WrapConfig::rdchlay(in, out, &format));
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(format, "7.1.2");
  }
}

TEST(WrapConfig, ReaderQueries) {
  JXWrapper xml("");
  EXPECT_EQ(xml.mode(), JXWrapper::modeNone);
  EXPECT_EQ(xml.message(), "JXWrapper - file not found or empty/invalid");
  EXPECT_EQ(xml.getin("X"), -1);
  EXPECT_FALSE(xml.haskv("@X"));
  // Numbers are read leniently: "3 apples" gives its leading 3, and a value too large for an int
  // saturates instead of wrapping.
  xml.load("<MASTER KEY=\" 5 \"><N> 12 </N><W>3 apples</W><BIG>99999999999999</BIG><S><T>1</T></S></MASTER>");
  EXPECT_EQ(xml.mode(), JXWrapper::modeXml);
  EXPECT_EQ(xml.rtnam(), "MASTER");
  EXPECT_EQ(xml.getin("N"), 12);
  EXPECT_EQ(xml.getin("W"), 3);
  // Attribute text keeps its spaces.
  EXPECT_EQ(xml.getst("@KEY"), " 5 ");
  // Once a document is loaded, haskv is true even for this absent attribute, so it cannot serve as
  // a presence test; the empty getst result is what tells.
  EXPECT_TRUE(xml.haskv("@MISSING"));
  EXPECT_EQ(xml.getst("@MISSING"), "");
  EXPECT_EQ(xml.getin("BIG"), INT_MAX);
  // Lookups see only direct children of the current element; T becomes visible after entering S.
  EXPECT_FALSE(xml.haskv("T"));
  xml.enter("S");
  EXPECT_TRUE(xml.haskv("T"));
  EXPECT_TRUE(xml.getbo("T"));

  JXWrapper bad("");
  bad.load("not a document");
  EXPECT_EQ(bad.mode(), JXWrapper::modeNone);
  EXPECT_EQ(bad.message(), "JXWrapper - error parsing file - unknown format");
  // Invalid UTF-8 (a lead byte before the text's end) is refused before
  // JUCE's parser could read past the end.
  JXWrapper broken("");
  // The length of 12 is 8 bytes for the root tag, 3 for the inner tag and the lead byte, whose
  // second byte is missing.
  broken.load(juce::String::fromUTF8("<MASTER><A>\xc3", 12));
  EXPECT_EQ(broken.mode(), JXWrapper::modeNone);
  EXPECT_EQ(broken.message(), "JXWrapper - error parsing file - unknown format");
  // So is a processing instruction inside an element (JUCE's reader never
  // returned on one followed by text in an unterminated document), while
  // one in the prolog stays readable.
  broken.load("<MASTER><?x?> >");
  EXPECT_EQ(broken.mode(), JXWrapper::modeNone);
  EXPECT_EQ(broken.message(), "JXWrapper - error parsing file - unknown format");
  broken.load("<?xml version=\"1.0\"?><MASTER><A>1</A></MASTER>");
  EXPECT_EQ(broken.mode(), JXWrapper::modeXml);
  // So is an ampersand starting no complete character reference or
  // predefined entity, anywhere (the reader steps past the text's end on an
  // unfinished character reference and parses an unknown entity's name as a
  // document; inside a tag it reads character data and comments as text),
  // while complete references read.
  const struct {
    const char* text;
    JXWrapper::Mode mode;
  } references[] = {
      {"<MASTER>&#xa", JXWrapper::modeNone},
      {"<MASTER A=\"&#X4", JXWrapper::modeNone},
      {"<T>&<O>&#x;", JXWrapper::modeNone},
      {"<MASTER><A>&#x;</A></MASTER>", JXWrapper::modeNone},
      {"<MASTER><A>&#x110000;</A></MASTER>", JXWrapper::modeNone},
      {"<MASTER><A>&x;</A></MASTER>", JXWrapper::modeNone},
      {"<MASTER><A>a & b</A></MASTER>", JXWrapper::modeNone},
      {"<R><A\tE<![CDATA[&#x", JXWrapper::modeNone},
      {"<M>\xc0\xa6#X", JXWrapper::modeNone},  // an overlong '&'
      {"<MASTER><A>\xe0\x80\xbc?x?></A></MASTER>", JXWrapper::modeNone},  // an overlong '<'
      {"<MASTER><A>\xed\xa0\x80</A></MASTER>", JXWrapper::modeNone},  // a surrogate
      {"<MASTER><A>\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5</A></MASTER>", JXWrapper::modeXml},
      {"<MASTER><!-- a & b --></MASTER>", JXWrapper::modeNone},
      {"<MASTER><!-- a &amp; b --><A><![CDATA[x]]>&#x35;&#53;&amp;&LT;</A></MASTER>", JXWrapper::modeXml},
      {R"({"MASTER": {"VENDOR": "A & B"}})", JXWrapper::modeJson},
  };
  // One reader takes all rows, so a refused text must also clear the mode left by a good one. In
  // the rows, &#x110000; is one past the last Unicode code point, upper-case &LT; is accepted, and
  // a bare ampersand is no obstacle in JSON.
  for (const auto& row : references) {
    broken.load(juce::String::fromUTF8(row.text));
    EXPECT_EQ(broken.mode(), row.mode) << row.text;
  }
  // Hexadecimal 35 is the character 5, so the reference is resolved before the number is read.
  broken.load("<MASTER><A>&#x35;</A></MASTER>");
  EXPECT_EQ(broken.getin("A"), 5);
  // So is a JSON number too long for 64 bits (JUCE's reader would overflow).
  JXWrapper huge("");
  // The unquoted number causes the refusal; the quoted digits are harmless, as the last load of
  // this reader shows by having them alone.
  huge.load(R"({"MASTER": {"INPUTCHANNELS": 33333333333333333333333, "A": "12345678901234567890123"}})");
  EXPECT_EQ(huge.mode(), JXWrapper::modeNone);
  huge.load(R"({"MASTER": {"A": 1e11111111111}})");  // an exponent past an int
  EXPECT_EQ(huge.mode(), JXWrapper::modeNone);
  huge.load(R"({"MASTER": {"A": 1.5e-3, "B": "1e11111111111"}})");
  EXPECT_EQ(huge.mode(), JXWrapper::modeJson);
  huge.load(R"({"MASTER": {"A": "12345678901234567890123"}})");
  EXPECT_EQ(huge.mode(), JXWrapper::modeJson);
  // The reader takes the character after a minus as a digit whatever it is
  // (the text's end included, and reads on); a single-quoted string is a
  // string to it, so a double quote inside one hides no number.
  using namespace std::string_literals;
  const struct {
    std::string text;  // may hold a NUL byte
    JXWrapper::Mode mode;
  } minus[] = {
      {"{\"A\":-"s, JXWrapper::modeNone},
      {"{\"A\":-\0.22222222222222222222}"s, JXWrapper::modeNone},
      {"{\"A\": -z22222222222222222}"s, JXWrapper::modeNone},
      {"{\"k\": ['a\"', 1111111111111111111111]}"s, JXWrapper::modeNone},
      {"{\"A\": - 5, \"B\": 1e-5, \"C\": 'x\"'}"s, JXWrapper::modeJson},
  };
  for (const auto& row : minus) {
    // The size is passed because the second row holds a NUL: measured as a C string, it would end
    // after the minus and merely repeat the first row. In the last row, a space between minus and
    // digit is accepted.
    huge.load(juce::String::fromUTF8(row.text.data(), static_cast<int>(row.text.size())));
    EXPECT_EQ(huge.mode(), row.mode) << row.text.c_str();
  }

  JXWrapper json("");
  json.load(R"({"MASTER": {"A": false, "B": " x ", "C": 7}, "OTHER": 1})");
  EXPECT_EQ(json.mode(), JXWrapper::modeJson);
  EXPECT_TRUE(json.isrot("MASTER"));
  EXPECT_FALSE(json.isrot("master"));
  // In JSON the root must be entered before its members can be queried, whereas the XML queries
  // above worked right after load. From then on its sibling OTHER is out of sight.
  json.enter(json.rtnam());
  // A JSON false reads as the text 0, and string values come back trimmed, unlike the XML
  // attribute above.
  EXPECT_EQ(json.getst("A"), "0");
  EXPECT_EQ(json.getst("B"), "x");
  EXPECT_EQ(json.getin("C"), 7);
  EXPECT_FALSE(json.haskv("OTHER"));
  JXWrapper scalar("");
  // Entering a root that is a plain number is allowed and simply leaves no members to find.
  scalar.load(R"({"MASTER": 5})");
  scalar.enter(scalar.rtnam());
  EXPECT_FALSE(scalar.haskv("A"));
}

TEST(WrapConfig, EngineFileAndModuleNames) {
  WrapBundle b;
  // The bundle's own ZUQ.so lies outside Resources and is not taken for an engine.
  EXPECT_EQ(WrapConfig::findeng().toStdString(), "");
  b.put("x.so", "");
  const std::string engine = b.put("y.engine", "");
  // Two decoys with later names: a folder called zz.so and a file in a subfolder. Neither is
  // chosen, so unlike frstdoc the search stays at the top of Resources.
  std::filesystem::create_directories(b.resources + "/zz.so");
  b.put("sub/zzz.so", "");
  EXPECT_EQ(WrapConfig::findeng().toStdString(), engine);

  // Without an argument the name comes from the aimed module file.
  EXPECT_EQ(WrapPath::basnm().toStdString(), "ZUQ");
  EXPECT_EQ(WrapPath::basnm("/a/b.c/Other.so").toStdString(), "Other");
  // A backslash separates folders here as well, and in the next case the dot in a folder name is
  // not taken for an extension.
  EXPECT_EQ(WrapPath::basnm("C:\\x\\Name.vst3").toStdString(), "Name");
  EXPECT_EQ(WrapPath::basnm("/a.b/plain").toStdString(), "plain");
}
