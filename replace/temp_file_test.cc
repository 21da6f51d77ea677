#include "replace/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/text_file.h"
#include "replace/copy_text.h"

namespace {

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Another program's new file put in path's place in one step.
void replace(const std::string& path, const std::string& bytes) {
  put(path + ".new", bytes);
  ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
}

// A scratch directory, removed at the end.
struct Directory {
  Directory() {
    char name[] = "/tmp/twk-temp-XXXXXX";
    path = mkdtemp(name);
  }
  ~Directory() { std::filesystem::remove_all(path); }
  std::string path;
};

// Copies the source as it is, counting the copies made anew.
struct Copier {
  replace::CopyLines copy = [this](platform::File& source, platform::File& target,
                                   platform::File* replaced) {
    copies_anew += replaced != nullptr;
    return replace::copy_text(source, target);
  };
  int copies_anew = 0;
};

// A list in directory, about to be replaced by a copy of itself, made and
// written as a run does, by a run of tag ("" for one that keeps it open).
struct Replacement {
  explicit Replacement(const Directory& directory, const std::string& tag = "")
      : list(directory.path + "/FILES.BBS"), backup_name(directory.path + "\\FILES.ORG") {
    if (!std::filesystem::exists(list)) put(list, "A.ZIP  first\r\n");
    platform::Result<platform::File> source = platform::open_for_reading(names, list);
    EXPECT_TRUE(source);
    created = temp.create(names, directory.path + "\\FILES.TMP", std::move(source.value), run, tag);
    if (created) {
      EXPECT_TRUE(temp.write(copier.copy));
    }
  }
  replace::Outcome put_in_place() {
    std::vector<replace::OtherName> none;
    return temp.put_in_place(copier.copy, backup_name, none, std::chrono::milliseconds(0));
  }

  std::string list, backup_name;
  Copier copier;
  platform::HostNames names;
  const replace::RunFiles run;  // none of the run's files is named like its own
  replace::TempFile temp;
  replace::Outcome created;
};

TEST(TempFile, CopiesAnewWhereAnotherProgramReplacedTheSource) {
  // A list is put aside between its copy and its replacement; the log is
  // not.
  for (bool with_backup : {true, false}) {
    Directory directory;
    Replacement replacement(directory);
    ASSERT_TRUE(replacement.created);
    if (with_backup) {
      ASSERT_TRUE(replacement.temp.put_aside());
    }
    // Another twk puts its own new file in place meanwhile: on another log
    // that names this list, or on this log by another path.
    replace(replacement.list, "A.ZIP  first\r\nB.ZIP  second\r\n");
    replace::Outcome replaced = with_backup
                                    ? replacement.put_in_place()
                                    : replacement.temp.put_in_place(replacement.copier.copy);
    ASSERT_TRUE(replaced) << with_backup;
    EXPECT_EQ(1, replacement.copier.copies_anew) << with_backup;
    EXPECT_EQ("A.ZIP  first\r\nB.ZIP  second\r\n", bytes_of(replacement.list)) << with_backup;
  }
}

TEST(TempFile, ReadsTheFileThatTheSourcesNameFindsOnceTheTemporaryIsLocked) {
  Directory directory;
  std::string list = directory.path + "/FILES.BBS";
  put(list, "A.ZIP  first\r\n");
  platform::HostNames names;
  platform::Result<platform::File> source = platform::open_for_reading(names, list);
  ASSERT_TRUE(source);
  // Another run's marked copy took the name after this one opened it.
  replace(list, "A.ZIP  first\r\nB.ZIP  second\r\n");
  replace::TempFile temp;
  const replace::RunFiles run;
  ASSERT_TRUE(temp.create(names, directory.path + "\\FILES.TMP", std::move(source.value), run));
  Copier copier;
  ASSERT_TRUE(temp.write(copier.copy));
  ASSERT_TRUE(temp.put_in_place(copier.copy));
  EXPECT_EQ(0, copier.copies_anew);
  EXPECT_EQ("A.ZIP  first\r\nB.ZIP  second\r\n", bytes_of(list));
}

TEST(TempFile, ATemporaryKeptOpenKeepsTheSourceFromEveryOtherRun) {
  Directory directory;
  Replacement first(directory);
  ASSERT_TRUE(first.created);
  ASSERT_TRUE(first.temp.put_aside());
  Replacement second(directory);
  EXPECT_EQ(replace::Stage::not_created, second.created.stage);
  ASSERT_TRUE(first.put_in_place());
  EXPECT_EQ("A.ZIP  first\r\n", bytes_of(first.list));
}

// A run over more lists than it may keep open closes their temporaries,
// under a name no other run uses: another run neither removes one nor
// takes it for its own, and the first waits for the list's lock.
TEST(TempFile, ATemporaryClosedUnderItsRunsTagIsLeftToThatRun) {
  Directory directory;
  Replacement first(directory, "1A2B3C");
  ASSERT_TRUE(first.created);
  ASSERT_TRUE(first.temp.put_aside());
  std::string tagged = directory.path + "/FILES.1A2B3C.TMP";
  ASSERT_TRUE(std::filesystem::exists(tagged));
  {
    Replacement second(directory);
    ASSERT_TRUE(second.created);
    ASSERT_TRUE(std::filesystem::exists(tagged));
    ASSERT_TRUE(second.temp.put_aside());
    // The second holds the list while the first would put its own in place.
    EXPECT_EQ(replace::Stage::not_replaced, first.put_in_place().stage);
    put(second.list, "A.ZIP  first\r\nB.ZIP  appended\r\n");
    ASSERT_TRUE(second.put_in_place());
  }
  Replacement third(directory, "1A2B3C");
  ASSERT_TRUE(third.created);
  ASSERT_TRUE(third.temp.put_aside());
  replace(third.list, bytes_of(third.list) + "C.ZIP  another run's\r\n");
  ASSERT_TRUE(third.put_in_place());
  EXPECT_EQ(1, third.copier.copies_anew);
  EXPECT_EQ("A.ZIP  first\r\nB.ZIP  appended\r\nC.ZIP  another run's\r\n", bytes_of(third.list));
  EXPECT_FALSE(std::filesystem::exists(tagged));
  EXPECT_FALSE(std::filesystem::exists(directory.path + "/FILES.TMP"));
}

TEST(TempFile, AClosedTemporaryThatIsNotTheRunsOwnAnyMoreIsNotTouched) {
  Directory directory;
  Replacement replacement(directory, "1A2B3C");
  ASSERT_TRUE(replacement.temp.put_aside());
  std::string tagged = directory.path + "/FILES.1A2B3C.TMP";
  // Removed by hand, and another file made under its name. The first stays
  // open elsewhere, so the new one cannot get its identity back.
  ASSERT_EQ(0, std::rename(tagged.c_str(), (directory.path + "/kept").c_str()));
  put(tagged, "somebody else's\r\n");
  EXPECT_EQ(replace::Stage::temporary_lost, replacement.put_in_place().stage);
  EXPECT_EQ("A.ZIP  first\r\n", bytes_of(replacement.list));
  EXPECT_EQ("somebody else's\r\n", bytes_of(tagged));
}

// Another program puts a new list in place each time twk has copied it:
// twk copies anew a bounded number of times, then leaves the list as that
// program made it rather than put its copy over a file it did not copy.
TEST(TempFile, AListReplacedAfterEveryCopyIsLeftAsItIs) {
  Directory directory;
  Replacement replacement(directory);
  int replaced = 0;
  auto list_now = [&] { return "A.ZIP  first\r\nB.ZIP  " + std::to_string(replaced) + "\r\n"; };
  replacement.copier.copy = [&](platform::File& source, platform::File& target, platform::File*) {
    replace::Copied copied = replace::copy_text(source, target);
    // Bounded here too, so that a run that copies for ever still ends.
    if (replaced < 1000) {
      ++replaced;
      replace(replacement.list, list_now());
    }
    return copied;
  };
  replace::Outcome outcome = replacement.put_in_place();
  EXPECT_EQ(replace::Stage::not_replaced, outcome.stage);
  EXPECT_EQ(0, outcome.error);
  EXPECT_LT(replaced, 1000);
  EXPECT_EQ(list_now(), bytes_of(replacement.list));
  EXPECT_FALSE(std::filesystem::exists(directory.path + "/FILES.ORG"));
}

// The BBS opened the list just before the rename and writes its line after
// it: the line reaches the new list, not only the backup.
TEST(TempFile, TakesInWhatReachesTheOldFileAfterTheRename) {
  Directory directory;
  Replacement replacement(directory);
  ASSERT_TRUE(replacement.temp.put_aside());
  int bbs = open(replacement.list.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(bbs, 0);
  std::thread writer([bbs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(15, write(bbs, "B.ZIP  second\r\n", 15));
    close(bbs);
  });
  replace::Outcome replaced = replacement.put_in_place();
  writer.join();
  ASSERT_TRUE(replaced);
  EXPECT_EQ("A.ZIP  first\r\nB.ZIP  second\r\n", bytes_of(replacement.list));
}

}  // namespace
