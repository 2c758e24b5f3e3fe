// Inside the drawing code: which font file fontconfig chose for a face name
// and style, kept in the device folder for the next programs that start.
//
// Reading the system's font configuration is most of a program's start: it
// parses every file of the configuration before it can choose a single face.
// The answers are therefore kept in the device folder's "faces.cache" with a
// stamp of everything fontconfig read to make them: its configuration files
// and their folders, the per-user configuration places, the font folders, and
// the environment that steers it. A program takes the kept answers only while
// every stamp is unchanged; anything changed (a font installed, a setting
// edited, another FONTCONFIG_FILE or language), and it asks fontconfig again.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace gdi {

struct FaceFile {
    std::string path;
    int index = 0;
    bool embolden = false; // fontconfig asks for synthetic bold
    std::string family;
    bool kept = false; // read from the device folder, not chosen by this process
};

// (face name in lower case, bold, italic)
using FaceKey = std::tuple<std::string, bool, bool>;
using FaceAnswers = std::map<FaceKey, FaceFile>;

// The device folder's answer file; empty when the device folder does not
// exist (nothing is made on a device that is not there).
std::filesystem::path FaceAnswersFile();

// The answers `file` keeps, when its stamps all match the machine as it is
// now; none when the file is missing, damaged, a link, or out of date.
FaceAnswers ReadFaceAnswers(const std::filesystem::path& file);

// Replaces `file` with `answers` and the stamps of fontconfig's current
// configuration (FcInit has run). Answers whose text cannot be kept on one
// line are left out. The file is written beside and renamed into place, so a
// program reading it sees the old or the new one whole; a link planted at its
// name is replaced, never followed.
bool WriteFaceAnswers(const std::filesystem::path& file, const FaceAnswers& answers);

} // namespace gdi
