// bmresults: prints Benchmark's result files (benchmark.dat, bmcompare.dat)
// as text and adds a run's scores to a bmcompare.dat under a given name, so
// that the shipped reference file is rebuilt by one command per device. It
// also tells the scripts that read runs how the tests make the categories.
// Files are host paths: the tool works on the source tree as well as on a
// device's folder.
#include "benchmark.h"
#include "wstr.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

enum ExitCode { kDone = 0, kUsage = 2, kFailed = 3 };

const char kUsageText[] =
    "usage: bmresults COMMAND ARGUMENTS\n"
    "  show FILE                       print a benchmark.dat or a bmcompare.dat\n"
    "  add COMPARE NAME RESULT         append RESULT's four scores (a benchmark.dat)\n"
    "                                  to the reference file COMPARE as NAME\n"
    "  categories                      print each category's name and its number of\n"
    "                                  tests, in test order, one category a line\n"
    "  categories TIMES                print each category's name and time (ms) for\n"
    "                                  the twelve test times TIMES, separated by\n"
    "                                  commas as in Benchmark's \"Results:\" log line\n"
    "A benchmark.dat is one 568-byte record; a bmcompare.dat is a sequence of\n"
    "1056-byte records. A file of any other size is reported as damaged.\n"
    "Exit codes: 0 done, 2 usage error, 3 failure.\n";

// Prints the message with the tool's prefix on standard error and gives kFailed, so callers can
// return its result directly.
int Fail(const std::string& message) {
    std::cerr << "bmresults: " << message << "\n";
    return kFailed;
}

// Reads the whole file in binary; false only when it cannot be opened, so an empty file gives true
// with no bytes.
bool ReadAll(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Fixed-size name fields need not be terminated: wcsnlen stops at units, so a full field is
// converted without reading past it.
std::string Name(const WCHAR* field, size_t units) {
    return Utf8FromWide(std::u16string_view(field, wcsnlen(field, units)));
}

// One line of scores, two spaces between them, each after its category's short name with two
// decimals.
std::string Scores(double cpu, double ram, double sto, double vid) {
    const double scores[kCategoryCount] = {cpu, ram, sto, vid};
    std::string text;
    for (int c = 0; c < kCategoryCount; ++c) {
        char score[64];
        std::snprintf(score, sizeof score, "%s%s %.2f", c ? "  " : "",
                      Utf8FromWide(Categories[c].shortName).c_str(), scores[c]);
        text += score;
    }
    return text;
}

int Show(const std::string& path) {
    std::string bytes;
    if (!ReadAll(path, &bytes))
        return Fail("cannot read " + path);
    // A file of exactly one BenchmarkRecord's size is shown as a result; every other size must be
    // a whole, nonzero number of CompareRecords.
    if (bytes.size() == sizeof(BenchmarkRecord)) {
        BenchmarkRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        char time[64];
        // The record's time is printed as zero-padded year-month-day and hours:minutes:seconds.
        std::snprintf(time, sizeof time, "%04u-%02u-%02u %02u:%02u:%02u", r.time.wYear,
                      r.time.wMonth, r.time.wDay, r.time.wHour, r.time.wMinute, r.time.wSecond);
        std::cout << Name(r.deviceName, kDeviceNameUnits) << "  " << time << "  "
                  << Scores(r.cpu, r.ram, r.sto, r.vid) << "\n";
        return kDone;
    }
    if (bytes.empty() || bytes.size() % sizeof(CompareRecord) != 0)
        return Fail(path + " is damaged: " + std::to_string(bytes.size()) +
                    " bytes are neither one result nor whole reference records");
    // k counts records from 0 and is the index printed, the same number Add prints for the record
    // it appends.
    for (size_t at = 0, k = 0; at < bytes.size(); at += sizeof(CompareRecord), ++k) {
        CompareRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        std::cout << "[" << k << "] " << Name(r.deviceName, kCompareNameUnits) << "  "
                  << Scores(r.cpu, r.ram, r.sto, r.vid) << "\n";
    }
    return kDone;
}

int Add(const std::string& comparePath, const std::string& name, const std::string& resultPath) {
    std::string bytes;
    if (!ReadAll(resultPath, &bytes))
        return Fail("cannot read " + resultPath);
    if (bytes.size() != sizeof(BenchmarkRecord))
        return Fail(resultPath + " is damaged: not one " + std::to_string(sizeof(BenchmarkRecord)) +
                    "-byte record");
    BenchmarkRecord result;
    std::memcpy(&result, bytes.data(), sizeof result);
    std::u16string wide = WideFromUtf8(name);
    // The field needs room for a terminator, so at most kCompareNameUnits - 1 UTF-16 units fit; a
    // character outside the BMP takes two.
    if (wide.empty() || wide.size() >= size_t(kCompareNameUnits))
        return Fail("the name must hold 1 to " + std::to_string(kCompareNameUnits - 1) +
                    " characters");
    std::string existing;
    // A compare file that cannot be read leaves existing empty and is created by the append below;
    // an existing one that is not whole records is refused before anything is written.
    if (ReadAll(comparePath, &existing) && existing.size() % sizeof(CompareRecord) != 0)
        return Fail(comparePath + " is damaged: " + std::to_string(existing.size()) +
                    " bytes are not whole records; not changed");
    CompareRecord record;
    // Zeroing first leaves the rest of the name field as terminators and any padding bytes as
    // zeros.
    std::memset(&record, 0, sizeof record);
    std::copy(wide.begin(), wide.end(), record.deviceName);
    record.cpu = result.cpu;
    record.ram = result.ram;
    record.sto = result.sto;
    record.vid = result.vid;
    // Appending keeps every earlier record, so the index printed below is the count of records
    // before this one: two earlier records give [2].
    std::ofstream out(comparePath, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    if (!out.flush())
        return Fail("cannot write " + comparePath);
    std::cout << "[" << existing.size() / sizeof(CompareRecord) << "] " << name << "  "
              << Scores(record.cpu, record.ram, record.sto, record.vid) << "\n";
    return kDone;
}

// The twelve test times of a "Results:" line ("1.5,2,...", a trailing comma
// allowed); false unless there are exactly twelve finite numbers of 0 or more.
bool ParseTimes(const std::string& list, double times[kTestCount]) {
    size_t at = 0;
    int count = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        std::string field = list.substr(at, end - at);
        char* rest = nullptr;
        double value = std::strtod(field.c_str(), &rest);
        // An empty field (so ",," fails), text strtod leaves unread, a negative, infinite or NaN
        // number, or a thirteenth field gives false.
        if (field.empty() || *rest != 0 || !std::isfinite(value) || value < 0 ||
            count == kTestCount)
            return false;
        times[count++] = value;
        // After a trailing comma, at moves to the end of the list, so no empty last field is read.
        at = end + 1;
    }
    return count == kTestCount;
}

int ShowCategories(const std::string* timeList) {
    double times[kTestCount];
    double categoryTimes[kCategoryCount];
    if (timeList) {
        if (!ParseTimes(*timeList, times))
            return Fail("not twelve test times of 0 or more separated by commas: " + *timeList);
        // CategoryTimes turns the twelve test times into one time per category.
        CategoryTimes(times, categoryTimes);
    }
    for (int c = 0; c < kCategoryCount; ++c) {
        std::cout << Utf8FromWide(Categories[c].shortName) << " ";
        if (timeList) {
            char time[64];
            std::snprintf(time, sizeof time, "%.6f", categoryTimes[c]);
            std::cout << time << "\n";
        } else {
            // Without times, each category's number of tests is printed instead.
            std::cout << Categories[c].testCount << "\n";
        }
    }
    return kDone;
}

} // namespace

// Commands are told apart by name and argument count together, so a command with missing or extra
// words is a usage error; help goes to standard output with 0, anything else prints the usage text
// on standard error with 2.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "show")
        return Show(args[1]);
    if (args.size() == 4 && args[0] == "add")
        return Add(args[1], args[2], args[3]);
    if (args.size() == 1 && args[0] == "categories")
        return ShowCategories(nullptr);
    if (args.size() == 2 && args[0] == "categories")
        return ShowCategories(&args[1]);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsageText;
        return kDone;
    }
    std::cerr << kUsageText;
    return kUsage;
}
