#include "folder_reader.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kIdA[] = "0123456789abcdef0123456789abcdef";
const char kIdB[] = "fedcba9876543210fedcba9876543210";

class ReadingASaveFolder : public vekshiptest::ScratchFolder {
protected:
    std::vector<vekship::Slot> ReadAll(vekship::FolderReader& reader, std::size_t limit = 1000) {
        std::string problem;
        std::vector<vekship::Slot> slots = reader.ReadNew(limit, problem);
        EXPECT_EQ(problem, "");
        return slots;
    }

    static std::vector<std::string> Ids(const std::vector<vekship::Slot>& slots) {
        std::vector<std::string> ids;
        for (const vekship::Slot& slot : slots) {
            ids.push_back(slot.messageId);
        }
        return ids;
    }
};

TEST_F(ReadingASaveFolder, SendsBatchFilesInWriteOrderAndNothingElse) {
    // Name order is not write order: process 12's file sorts first by name, last by process id.
    Write("a20261224T120000000Z-12-0000000000.jsonl", vekshiptest::Batch(kIdB, 1));
    Write("b20261224T110000000Z-7-0000000001.jsonl", vekshiptest::Batch(kIdA, 1));
    Write("b20261224T110000000Z-7-0000000002.jsonl.0123456789abcdef0123456789abcdef.tmp", "{\"x\":1}\n");
    Write("dropped.count", "3\n");
    Write("vekanalytics-0123456789abcdef0123456789abcdef-dropped-3-removed-0-in-0123456789abcdef0123456789abcdef.count",
          "dropped 3\nremoved 0\n");
    vekship::FolderReader reader(folder_, "m1");
    const std::vector<std::string> expected = {std::string(kIdA) + ":1", std::string(kIdA) + ":2",
                                               std::string(kIdB) + ":1", std::string(kIdB) + ":2"};
    EXPECT_EQ(Ids(ReadAll(reader)), expected);
    ASSERT_EQ(reader.Files().size(), 2u);
    EXPECT_TRUE(reader.Files()[0].allRead);
}

TEST_F(ReadingASaveFolder, SendsEachLineByteForByteHeaderIncluded) {
    const std::string batch = vekshiptest::Batch(kIdA, 2);
    Write("x-1-1.jsonl", batch);
    vekship::FolderReader reader(folder_, "m1");
    std::string rebuilt;
    for (const vekship::Slot& slot : ReadAll(reader)) {
        rebuilt += slot.payload + "\n";
        EXPECT_EQ(slot.endByte, rebuilt.size());
    }
    EXPECT_EQ(rebuilt, batch);
}

TEST_F(ReadingASaveFolder, WaitsForACutLastLineAndSendsItWhenWhole) {
    const std::string batch = vekshiptest::Batch(kIdA, 2);
    const std::size_t cut = batch.size() - 10;
    Write("x-1-1.jsonl", batch.substr(0, cut));
    vekship::FolderReader reader(folder_, "m1");
    EXPECT_EQ(ReadAll(reader).size(), 2u);
    EXPECT_FALSE(reader.Files()[0].allRead);
    EXPECT_TRUE(ReadAll(reader).empty());

    Write("x-1-1.jsonl", batch);
    const std::vector<vekship::Slot> rest = ReadAll(reader);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].line, 3u);
    EXPECT_EQ(rest[0].payload + "\n", batch.substr(vekshiptest::WithoutLastLine(batch).size()));
    EXPECT_TRUE(reader.Files()[0].allRead);
    EXPECT_EQ(reader.Files()[0].lines, 3u);
}

TEST_F(ReadingASaveFolder, AFileShortOfItsCountedLinesIsNotComplete) {
    const std::string batch = vekshiptest::Batch(kIdA, 3);
    Write("x-1-1.jsonl", vekshiptest::WithoutLastLine(batch));
    vekship::FolderReader reader(folder_, "m1");
    EXPECT_EQ(ReadAll(reader).size(), 3u);
    EXPECT_FALSE(reader.Files()[0].allRead);
}

TEST_F(ReadingASaveFolder, AHeaderWithoutBatchIdShipsUnderTheMachineAndFileName) {
    Write("old-3-0000000004.jsonl", vekshiptest::Batch("", 1));
    Write("noheader-3-0000000005.jsonl", "{\"action\":\"Click\",\"timestamp\":1}\n");
    vekship::FolderReader reader(folder_, "m1");
    const std::vector<std::string> expected = {"m1/old-3-0000000004.jsonl:1", "m1/old-3-0000000004.jsonl:2",
                                               "m1/noheader-3-0000000005.jsonl:1"};
    EXPECT_EQ(Ids(ReadAll(reader)), expected);
    EXPECT_TRUE(reader.Files()[1].allRead);
}

TEST_F(ReadingASaveFolder, ResumesAfterThePositionAndWithinALimit) {
    const std::string batch = vekshiptest::Batch(kIdA, 4);
    Write("x-1-1.jsonl", batch);
    vekship::FolderReader reader(folder_, "m1");
    const std::size_t twoLines = batch.find('\n', batch.find('\n') + 1) + 1;
    reader.ResumeAt("x-1-1.jsonl", vekship::FilePosition{2, twoLines});
    const std::vector<vekship::Slot> first = ReadAll(reader, 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].messageId, std::string(kIdA) + ":3");
    EXPECT_FALSE(reader.Files()[0].allRead);
    const std::vector<vekship::Slot> second = ReadAll(reader, 2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].line, 5u);
    EXPECT_TRUE(reader.Files()[0].allRead);
}

TEST_F(ReadingASaveFolder, AFileGrowingAndAFileAppearingAfterAReadStoppedAtItsLimitAreRead) {
    // The first read stops inside the file; the file then grows and a new one appears: the
    // bytes and the listing of the first read must not hide either.
    const std::string batch = vekshiptest::Batch(kIdA, 3);
    Write("x-1-1.jsonl", vekshiptest::WithoutLastLine(batch));
    vekship::FolderReader reader(folder_, "m1");
    ASSERT_EQ(ReadAll(reader, 2).size(), 2u);
    Write("x-1-1.jsonl", batch);
    Write("x-1-2.jsonl", vekshiptest::Batch(kIdB, 1));
    const std::vector<std::string> expected = {std::string(kIdA) + ":3", std::string(kIdA) + ":4",
                                               std::string(kIdB) + ":1", std::string(kIdB) + ":2"};
    EXPECT_EQ(Ids(ReadAll(reader)), expected);
    ASSERT_EQ(reader.Files().size(), 2u);
    EXPECT_TRUE(reader.Files()[0].allRead);
    EXPECT_TRUE(reader.Files()[1].allRead);
}

TEST_F(ReadingASaveFolder, AFileShorterThanItsPositionIsReported) {
    Write("x-1-1.jsonl", vekshiptest::Batch(kIdA, 1));
    vekship::FolderReader reader(folder_, "m1");
    reader.ResumeAt("x-1-1.jsonl", vekship::FilePosition{9, 100000});
    std::string problem;
    EXPECT_TRUE(reader.ReadNew(10, problem).empty());
    EXPECT_NE(problem.find("no longer holds the lines already shipped"), std::string::npos) << problem;
}

// Whether another open of the file can take its exclusive lock now, as the engine's quota does
// before it removes a file; the lock is given up at once.
bool Lockable(int fd) {
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::flock(fd, LOCK_UN);
    return locked;
}

// A reader that locks what it reads: the engine cannot take a file whose lines it read until the
// reader forgets the file, and a file locked elsewhere (its writer still closing it, the engine
// removing it) is read once it is free.
TEST_F(ReadingASaveFolder, HoldsTheLockOfWhatItReadUntilItForgetsIt) {
    const std::filesystem::path first = Write("x20261224T110000000Z-7-0000000001.jsonl", vekshiptest::Batch(kIdA, 1));
    const std::filesystem::path second = Write("x20261224T110000000Z-7-0000000002.jsonl", vekshiptest::Batch(kIdB, 1));
    const int firstFd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    const int secondFd = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(secondFd, LOCK_EX | LOCK_NB), 0); // its writer still closing it
    vekship::FolderReader reader(folder_, "m1", true);

    const std::vector<std::string> firstLines = {std::string(kIdA) + ":1", std::string(kIdA) + ":2"};
    EXPECT_EQ(Ids(ReadAll(reader)), firstLines);
    EXPECT_FALSE(Lockable(firstFd));
    ASSERT_EQ(reader.Files().size(), 2u);
    EXPECT_FALSE(reader.Files()[1].allRead);

    ::flock(secondFd, LOCK_UN);
    const std::vector<std::string> secondLines = {std::string(kIdB) + ":1", std::string(kIdB) + ":2"};
    EXPECT_EQ(Ids(ReadAll(reader)), secondLines);
    EXPECT_FALSE(Lockable(secondFd));

    // Removed by the shipper, then forgotten.
    std::filesystem::remove(first);
    reader.Forget(first.filename().string());
    EXPECT_TRUE(Lockable(firstFd));
    // Removed by hand: its lock is given up at the next listing.
    std::filesystem::remove(second);
    EXPECT_TRUE(ReadAll(reader).empty());
    EXPECT_TRUE(Lockable(secondFd));
    ::close(firstFd);
    ::close(secondFd);
}

// Hundreds of files at once: no more than 256 are held locked; the rest are read as locked ones
// are forgotten.
TEST_F(ReadingASaveFolder, LocksAtMostTwoHundredFiftySixFilesAtOnce) {
    for (int i = 1; i <= 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "x20261224T110000000Z-7-%010d.jsonl", i);
        Write(name, vekshiptest::Batch("", 1));
    }
    vekship::FolderReader reader(folder_, "m1", true);
    EXPECT_EQ(ReadAll(reader, 10000).size(), 256u * 2);
    for (int i = 0; i < 44; ++i) {
        reader.Forget(reader.Files()[static_cast<std::size_t>(i)].name);
    }
    EXPECT_EQ(ReadAll(reader, 10000).size(), 44u * 2);
}

} // namespace
