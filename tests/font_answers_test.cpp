// Which font file a face name and style load is kept in the device folder
// for the next programs (faces.cache). Each program here is a real child
// process that resolves a face for the first time, as a program starting on
// the device does; this process never resolves one itself.
#include "font_engine.h"

#include "test_device.h"
#include "test_files.h"
#include "whole_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestDevice;

namespace {

// What a program sees of the face it got: the family FreeType names, and
// the pixels of a few glyphs (a sum over their coverage), which tell a bold
// file from a regular one.
struct Seen {
    std::string family;
    long pixels = -1;
    bool operator==(const Seen& other) const {
        return family == other.family && pixels == other.pixels;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << seen.family << " / " << seen.pixels;
}

// Tahoma, regular or bold, resolved by a new process.
Seen ResolveInNewProgram(bool bold) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        LOGFONT font;
        memset(&font, 0, sizeof(font));
        font.lfHeight = -16;
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        memcpy(font.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
        std::string answer = "none\n-1\n";
        if (std::shared_ptr<gdi::SizedFace> face = gdi::ResolveFace(font, 96)) {
            const char32_t text[] = U"HxWg";
            gdi::GlyphRef glyphs[4];
            face->Lookup(text, 4, glyphs);
            long pixels = 0;
            for (const gdi::GlyphRef& glyph : glyphs)
                for (uint8_t coverage : glyph->coverage)
                    pixels += coverage;
            answer = face->family + "\n" + std::to_string(pixels) + "\n";
        }
        _exit(device::WriteFull(fds[1], answer) ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    device::ReadToEnd(fds[0], &text);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {"the program failed", -1};
    std::istringstream lines(text);
    Seen seen;
    std::getline(lines, seen.family);
    lines >> seen.pixels;
    return seen;
}

// The kept answer line of Tahoma in the given weight, or "".
std::string AnswerLine(const fs::path& file, bool bold) {
    std::istringstream lines(ReadFile(file));
    std::string prefix = std::string("face\ttahoma\t") + (bold ? "1" : "0") + "\t0\t";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return line;
    return "";
}

std::string FileOf(const std::string& answerLine) {
    size_t from = std::string("face\ttahoma\t0\t0\t").size();
    return answerLine.substr(from, answerLine.find('\t', from) - from);
}

// A font configuration of the test's own that reads the system's, so that
// the test can change a file the answers were made from.
class FontAnswers : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dev_.folder() / "fontconfig");
        config_ = dev_.folder() / "fontconfig" / "fonts.conf";
        std::ofstream(config_) << "<?xml version=\"1.0\"?>\n<fontconfig>"
                                  "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>"
                                  "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", config_.c_str(), 1);
        answers_ = dev_.folder() / "faces.cache";
    }
    void TearDown() override { unsetenv("FONTCONFIG_FILE"); }

    TestDevice dev_;
    fs::path config_, answers_;
};

TEST_F(FontAnswers, KeptForTheNextProgramUntilWhatChoseThemChanges) {
    Seen regular = ResolveInNewProgram(false);
    ASSERT_GT(regular.pixels, 0) << regular;
    std::string regularLine = AnswerLine(answers_, false);
    ASSERT_NE(regularLine, "") << ReadFile(answers_);
    EXPECT_NE(ReadFile(answers_).find("stamp\t" + config_.string() + "\t"), std::string::npos)
        << "the configuration file the answer came from is stamped";

    Seen bold = ResolveInNewProgram(true);
    std::string boldLine = AnswerLine(answers_, true);
    ASSERT_NE(boldLine, "");
    ASSERT_NE(bold, regular);
    EXPECT_EQ(AnswerLine(answers_, false), regularLine) << "earlier answers are kept";
    EXPECT_EQ(ResolveInNewProgram(false), regular) << "the kept answer is the same face";

    // A program takes the kept answer without asking fontconfig: an answer
    // that names the bold file for the regular face gives bold glyphs.
    auto plantForRegular = [&](const std::string& file) {
        std::string text = ReadFile(answers_);
        std::string line = AnswerLine(answers_, false);
        std::string planted = line;
        planted.replace(planted.find(FileOf(line)), FileOf(line).size(), file);
        text.replace(text.find(line), line.size(), planted);
        std::ofstream(answers_, std::ios::trunc) << text;
    };
    auto plantBoldForRegular = [&] { plantForRegular(FileOf(boldLine)); };
    plantBoldForRegular();
    EXPECT_EQ(ResolveInNewProgram(false).pixels, bold.pixels);

    // A kept file that no longer loads: fontconfig is asked again.
    plantForRegular((dev_.folder() / "gone.ttf").string());
    EXPECT_EQ(ResolveInNewProgram(false), regular);
    EXPECT_EQ(AnswerLine(answers_, false), regularLine);

    // Anything fontconfig chose by changes, and the answers are made anew.
    struct Change {
        const char* what;
        std::function<void()> make, undo;
    };
    Change changes[] = {
        {"a configuration file edited",
         [&] { std::ofstream(config_, std::ios::app) << "<!-- edited -->\n"; }, [] {}},
        {"another language", [] { setenv("LC_ALL", "de_DE.UTF-8", 1); },
         [] { unsetenv("LC_ALL"); }},
        {"fonts of the user's own", [&] { fs::create_directories(dev_.folder() / "fonts"); },
         [] {}},
    };
    // The last change needs the folder among the stamped ones: the
    // configuration names it as a font folder.
    std::ofstream(config_, std::ios::trunc)
        << "<?xml version=\"1.0\"?>\n<fontconfig>"
           "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include><dir>"
        << (dev_.folder() / "fonts").string() << "</dir></fontconfig>\n";
    ASSERT_EQ(ResolveInNewProgram(false), regular);
    ASSERT_NE(AnswerLine(answers_, false), "");
    regularLine = AnswerLine(answers_, false);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        plantBoldForRegular();
        change.make();
        EXPECT_EQ(ResolveInNewProgram(false), regular);
        EXPECT_EQ(AnswerLine(answers_, false), regularLine) << "the true answer is kept again";
        change.undo();
    }
}

TEST_F(FontAnswers, DamagedOrPlantedFilesAreNeverTrusted) {
    Seen regular = ResolveInNewProgram(false);
    ASSERT_GT(regular.pixels, 0) << regular;
    std::string good = ReadFile(answers_);
    std::string regularLine = AnswerLine(answers_, false);
    ASSERT_NE(regularLine, "");
    std::string firstLines = good.substr(0, good.find("face\t"));

    struct Damage {
        const char* what;
        std::string text;
    };
    Damage damages[] = {
        {"empty", ""},
        {"not ours", "<fontconfig/>\n"},
        {"cut inside a line", good.substr(0, good.size() - 5)},
        {"no stamps", "zestaro face answers 1\n" + regularLine + "\n"},
        {"a relative file", firstLines + "face\ttahoma\t0\t0\tDejaVuSans.ttf\t0\t0\tX\n"},
        {"an index that is no number", firstLines + "face\ttahoma\t0\t0\t/x.ttf\t-1\t0\tX\n"},
        {"a line of unknown kind", good + "fonts\teverywhere\n"},
        {"binary", std::string("\0\xff\x01\n\t\t\n", 7)},
        {"larger than any answer file", good + std::string(300 * 1024, 'x') + "\n"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::ofstream(answers_, std::ios::trunc | std::ios::binary) << damage.text;
        EXPECT_EQ(ResolveInNewProgram(false), regular);
        EXPECT_EQ(AnswerLine(answers_, false), regularLine) << "the file is made anew";
    }

    // A link planted at the file's name is neither read nor written through.
    fs::path elsewhere = dev_.folder() / "elsewhere";
    std::ofstream(elsewhere) << good;
    fs::remove(answers_);
    fs::create_symlink(elsewhere, answers_);
    EXPECT_EQ(ResolveInNewProgram(false), regular);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(answers_)));
    EXPECT_EQ(ReadFile(elsewhere), good);
    EXPECT_EQ(AnswerLine(answers_, false), regularLine);
    for (const auto& entry : fs::directory_iterator(dev_.folder()))
        EXPECT_EQ(entry.path().filename().string().find(".faces.cache"), std::string::npos)
            << "no temporary file left beside it";
}

} // namespace
