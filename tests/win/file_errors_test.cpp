// A file the system refuses to create raises an error that keeps the
// system's own code, in a temporary folder of the test's.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "app/engine/PatchEngine.h"
#include "platform/FileOps.h"
#include "app/engine/FolderTree.h"
#include "app/engine/PatchJournal.h"
#include "app/engine/Trust.h"
#include "platform/win32/FlushBatch.h"
#include "platform/win32/Handles.h"
#include "platform/win32/WideText932.h"
#include "tests/win/OnlyThisThreadAllocates.h"

namespace {

// The portable names stand for Windows' own numbers.
static_assert(errorFileNotFound == ERROR_FILE_NOT_FOUND && errorPathNotFound == ERROR_PATH_NOT_FOUND &&
                  errorAccessDenied == ERROR_ACCESS_DENIED && errorSharingViolation == ERROR_SHARING_VIOLATION &&
                  errorFileExists == ERROR_FILE_EXISTS && errorDiskFull == ERROR_DISK_FULL &&
                  errorInvalidName == ERROR_INVALID_NAME && errorCrc == ERROR_CRC,
              "system error codes");

class RealFileErrors : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    folder = std::wstring(temp) + L"pelkor-errors-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(Narrow932(folder.c_str(), folder.size(), base));
    base += "\\";
  }

  void TearDown() override {
    DeleteFileW((folder + L"\\file.txt").c_str());
    RemoveDirectoryW((folder + L"\\~own").c_str());
    RemoveDirectoryW(folder.c_str());
  }

  void CreateFileNamed(const wchar_t* name) {
    const ScopedFileHandle file(
        CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
  }

  // The test's folder, held as a patch holds the product's.
  TFolder Root() {
    TFolder root;
    EXPECT_EQ(TFolder::OpenRoot(base, root), kNoError);
    return root;
  }

  std::wstring folder;
  std::string base;  // code page 932, with a trailing "\"
};

// Bytes handed over in pieces of a given size.
class Pieces : public TPieceSource {
public:
  Pieces(const void* data, size_t size, size_t piece = 256u << 10)
      : FData(static_cast<const unsigned char*>(data)), FSize(size), FPiece(piece) {}
  bool Next(const unsigned char*& data, size_t& size) override {
    if (FDone == FSize) return false;
    data = FData + FDone;
    size = std::min(FPiece, FSize - FDone);
    FDone += size;
    return true;
  }

private:
  const unsigned char* FData;
  size_t FSize, FPiece, FDone = 0;
};

TEST_F(RealFileErrors, ARefusalKeepsTheSystemsCode) {
  CreateFileNamed(L"file.txt");
  TFolder root = Root();
  TFolder child;
  EXPECT_EQ(root.OpenFolder("nowhere", child), SysError{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(root.OpenFolder("file.txt", child), SysError{ERROR_DIRECTORY});
  static const unsigned char kData[] = "payload";
  for (const char* name : {"file.txt", "bad|name"}) {
    SCOPED_TRACE(name);
    Pieces pieces(kData, sizeof kData);
    try {
      root.WriteNewFile(name, pieces, {}, nullptr);
      ADD_FAILURE() << "created " << name;
    } catch (const EFCreateError& e) {
      const DWORD code = name[0] == 'f' ? ERROR_ALREADY_EXISTS : ERROR_INVALID_NAME;
      EXPECT_EQ(e.ErrorCode(), code);
      // The message names the file and the code.
      EXPECT_EQ(e.Message().rfind("ファイル " + base + name, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find("（エラー コード " + std::to_string(code) + "）"), std::string::npos) << e.Message();
    }
  }
}

// Everything is done through handles: a file is renamed, linked and removed
// through the handle that looked at it, into folders held; a folder held
// cannot be moved by anyone, and a second run cannot hold the product's
// folder while a first one does.
TEST_F(RealFileErrors, FilesChangeThroughTheirHandlesAndHeldFoldersStay) {
  CreateFileNamed(L"file.txt");
  TFolder root = Root();
  TFolder own;
  ASSERT_EQ(root.MakeOwnFolder("~own", own), kNoError);
  TFile file;
  ASSERT_EQ(root.OpenFile("file.txt", file), kNoError);
  const FileId id = file.Facts().id;
  ASSERT_EQ(file.LinkAs(own, "kept.old"), kNoError);
  EXPECT_EQ(own.Inspect("kept.old").id, id);
  EXPECT_EQ(file.LinkAs(own, "kept.old"), SysError{ERROR_ALREADY_EXISTS});
  ASSERT_EQ(file.MoveTo(own, "moved.new", false), kNoError);
  EXPECT_EQ(root.Inspect("file.txt").state, TargetState::Missing);
  EXPECT_EQ(own.Inspect("moved.new").id, id);
  EXPECT_FALSE(MoveFileW((folder + L"\\~own").c_str(), (folder + L"\\~moved").c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  TFolder second;
  EXPECT_EQ(TFolder::OpenRoot(base, second), SysError{ERROR_SHARING_VIOLATION});
  // Other programs may still look into it, letting it be removed as
  // Windows' own listing does (Wine's listing does not, and so is refused
  // a folder of the patch's own, held with the right to remove it).
  EXPECT_TRUE(ScopedFileHandle(CreateFileW((folder + L"\\~own").c_str(), FILE_LIST_DIRECTORY,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  ASSERT_EQ(file.Delete(), kNoError);
  file = TFile();
  EXPECT_EQ(own.Remove(), SysError{ERROR_DIR_NOT_EMPTY});  // kept.old is still there
  TFile kept;
  TFolder again;
  ASSERT_EQ(root.OpenFolder("~own", again, true), kNoError);
  ASSERT_EQ(again.OpenFile("kept.old", kept), kNoError);
  ASSERT_EQ(kept.Delete(), kNoError);
  kept = TFile();
  ASSERT_EQ(again.Remove(), kNoError);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\~own").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file held to be read shows its bytes through a read-only mapping, keeps
// every writer out while held, and lets a rename over it go through once let
// go; an empty one maps to nothing.
TEST_F(RealFileErrors, AFileHeldToBeReadIsMappedAndWrittenByNobody) {
  const std::string bytes = "the old version's bytes";
  {
    const ScopedFileHandle file(
        CreateFileW((folder + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  TFolder root = Root();
  TFile held;
  ASSERT_EQ(root.OpenToRead("file.txt", held), kNoError);
  {
    TFileView view;
    ASSERT_EQ(held.MapReadOnly(view), kNoError);
    ASSERT_EQ(view.Size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), bytes.size()), bytes);
  }
  const std::wstring path = folder + L"\\file.txt";
  EXPECT_FALSE(ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                            FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_TRUE(ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                           FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
  held = TFile();
  EXPECT_TRUE(ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                           0, nullptr)));
  TFile empty;
  ASSERT_EQ(root.OpenToRead("file.txt", empty), kNoError);
  TFileView nothing;
  ASSERT_EQ(empty.MapReadOnly(nothing), kNoError);
  EXPECT_EQ(nothing.Size(), 0u);
}

// Bytes written in place: the file is made at its size and mapped; what
// lands is what was written, and a fill that fails or bytes that do not come
// to their sum leave no file.
TEST_F(RealFileErrors, BytesWrittenInPlaceLandWholeOrLeaveNoFile) {
  struct Pattern : TInPlaceSource {
    uint64_t size;
    bool fails = false;
    explicit Pattern(uint64_t s) : size(s) {}
    uint64_t Size() const override { return size; }
    void Fill(unsigned char* bytes) override {
      for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
      if (fails) throw EWriteError("the fill", ERROR_INVALID_DATA);
    }
  };
  Pattern whole(3u << 20);
  std::string expected(static_cast<size_t>(whole.size), '\0');
  whole.Fill(reinterpret_cast<unsigned char*>(&expected[0]));
  const uint32_t crc = Crc32(0, expected.data(), expected.size());
  TFolder root = Root();
  const FileId id = root.WriteNewFileInPlace("file.txt", whole, {true, crc}, nullptr);
  EXPECT_EQ(root.Inspect("file.txt").id, id);
  TFile written;
  ASSERT_EQ(root.OpenToRead("file.txt", written), kNoError);
  TFileView view;
  ASSERT_EQ(written.MapReadOnly(view), kNoError);
  ASSERT_EQ(view.Size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const char*>(view.Data())));
  view = TFileView();
  written = TFile();
  ASSERT_TRUE(DeleteFileW((folder + L"\\file.txt").c_str()));

  const auto refusal = [&](Pattern& bytes, uint32_t sum) -> DWORD {
    try {
      root.WriteNewFileInPlace("file.txt", bytes, {true, sum}, nullptr);
    } catch (const EStreamError& e) {
      return e.ErrorCode();
    }
    return ERROR_SUCCESS;
  };
  EXPECT_EQ(refusal(whole, crc ^ 1), DWORD{ERROR_CRC});
  EXPECT_EQ(root.Inspect("file.txt").state, TargetState::Missing);
  Pattern failing(4096);
  failing.fails = true;
  EXPECT_EQ(refusal(failing, 0), DWORD{ERROR_INVALID_DATA});
  EXPECT_EQ(root.Inspect("file.txt").state, TargetState::Missing);
  Pattern empty(0);
  EXPECT_EQ(refusal(empty, 0), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(root.Inspect("file.txt").size, 0u);
}

// Summed in the pieces it is written in: bytes that come to their expected
// sum land whole; bytes that do not leave no file, and say why.
TEST_F(RealFileErrors, BytesThatDoNotComeToTheirExpectedSumAreNotKept) {
  std::string bytes((1u << 20) + 3, '\0');  // several pieces and a bit
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t crc = Crc32(0, data, bytes.size());
  const std::wstring written = folder + L"\\file.txt";

  TFolder root = Root();
  TFlushBatch flushes;
  Pieces whole(data, bytes.size());
  root.WriteNewFile("file.txt", whole, {true, crc}, &flushes);
  flushes.Finish();
  {
    const ScopedFileHandle file(CreateFileW(written.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    std::string back(bytes.size() + 1, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.Get(), &back[0], static_cast<DWORD>(back.size()), &read, nullptr));
    back.resize(read);
    EXPECT_TRUE(back == bytes);
  }
  ASSERT_TRUE(DeleteFileW(written.c_str()));

  try {
    Pieces again(data, bytes.size());
    root.WriteNewFile("file.txt", again, {true, crc ^ 1}, &flushes);
    ADD_FAILURE() << "kept bytes that do not come to their sum";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_CRC));
  }
  EXPECT_EQ(GetFileAttributesW(written.c_str()), INVALID_FILE_ATTRIBUTES);
}

// More files than the batch lets wait: each is flushed and closed by the end
// (the test opens it without sharing), and a file that cannot be flushed (a
// handle without the right to write) is the one the failure names.
TEST_F(RealFileErrors, AFlushBatchClosesEveryFileAndNamesTheOneItCouldNotFlush) {
  static const unsigned char kData[] = "payload";
  const auto name = [&](int i) { return "f" + std::to_string(i) + ".dat"; };
  CreateFileNamed(L"file.txt");
  TFolder root = Root();
  {
    TFlushBatch flushes;
    for (int i = 0; i < 200; ++i) {
      Pieces pieces(kData, sizeof kData);
      root.WriteNewFile(name(i), pieces, {}, &flushes);
      if (i == 150)
        flushes.Backend().Add(ScopedFileHandle(CreateFileW((folder + L"\\file.txt").c_str(), GENERIC_READ, 0,
                                                           nullptr, OPEN_EXISTING, 0, nullptr)),
                              base + "file.txt");
    }
    try {
      flushes.Finish();
      ADD_FAILURE() << "flushed a file open for reading only";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
      EXPECT_NE(e.Message().find(base + "file.txt"), std::string::npos) << e.Message();
    }
  }
  for (int i = 0; i < 200; ++i) {
    const WideText path = Widen932(base + name(i));
    EXPECT_TRUE(ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
        << name(i);
    DeleteFileW(path.c_str());
  }
}

// A flush that fails on one of the batch's threads is recorded there without
// a byte of memory: an allocation that failed there would have nothing to
// catch it, and would end the installer mid-patch. The name is longer than a
// string holds without memory of its own.
TEST_F(RealFileErrors, AFlushBatchRecordsAFailureWithoutMemoryOnItsThreads) {
  CreateFileNamed(L"file.txt");
  const std::string path = base + "file.txt";
  ASSERT_GT(path.size(), std::string().capacity());
  TFlushBatch flushes;
  const OnlyThisThreadAllocates failing;
  flushes.Backend().Add(ScopedFileHandle(CreateFileW((folder + L"\\file.txt").c_str(), GENERIC_READ, 0, nullptr,
                                                     OPEN_EXISTING, 0, nullptr)),
                        path);
  try {
    flushes.Finish();
    ADD_FAILURE() << "flushed a file open for reading only";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_NE(e.Message().find(path), std::string::npos) << e.Message();
  }
}

// A file is known by the index the system gives it on its volume: the same
// through every name of the file, another for another file, and what
// GetFileInformationByHandle reports.
TEST_F(RealFileErrors, AFileIsKnownByItsIndexThroughEveryNameOfIt) {
  CreateFileNamed(L"file.txt");
  CreateFileNamed(L"other.txt");
  const std::wstring file = folder + L"\\file.txt", link = folder + L"\\link.txt";
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), file.c_str(), nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  {
    const ScopedFileHandle h(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h && GetFileInformationByHandle(h.Get(), &info));
  }
  {
    TFolder root = Root();
    const FileFacts f = root.Inspect("file.txt");
    EXPECT_EQ(f.id.index, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow);
    EXPECT_TRUE(f.id.Known());
    EXPECT_EQ(root.Inspect("link.txt").id, f.id);
    EXPECT_NE(root.Inspect("other.txt").id, f.id);
    EXPECT_TRUE(root.KeepsFileNumbers());  // Wine's drives say NTFS
  }
  DeleteFileW(link.c_str());
  DeleteFileW((folder + L"\\other.txt").c_str());
}

// Where numbers move, a file is known by the sum of what it holds, read
// through its handle from the start whatever the handle's own position.
TEST_F(RealFileErrors, AFileIsSummedThroughItsHandle) {
  std::string bytes(600000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  {
    const ScopedFileHandle file(
        CreateFileW((folder + L"\\summed.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  TFolder root = Root();
  TFile file;
  ASSERT_EQ(root.OpenFile("summed.bin", file), kNoError);
  Sha256Digest sum{};
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_EQ(file.Sum(sum), kNoError);
    EXPECT_EQ(sum, Sha256(bytes.data(), bytes.size()));
  }
  ASSERT_EQ(file.Delete(), kNoError);
}

// A replacement looks to the system as the file it replaces did. Wine keeps
// no access rights of a file beyond what its mode can say, so of those this
// shows only that a file's own are read and handed on without a failure.
TEST_F(RealFileErrors, ANewFileTakesTheAttributesAndAccessRightsOfTheOneItReplaces) {
  const std::wstring old = folder + L"\\old.dat", made = folder + L"\\file.txt";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  const ScopedLocalMemory owned(descriptor);
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  ASSERT_TRUE(ScopedFileHandle(
      CreateFileW(old.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr)));
  static const unsigned char kData[] = "new";
  FileTraits traits;
  TFolder root = Root();
  ASSERT_EQ(root.Inspect("old.dat", &traits).state, TargetState::File);
  Pieces pieces(kData, sizeof kData);
  root.WriteNewFile("file.txt", pieces, {}, nullptr, &traits);
  EXPECT_EQ(GetFileAttributesW(made.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN});
  DeleteFileW(old.c_str());
}

}  // namespace

namespace {

struct NoProgress : TProgressSink {
  void SetTotal(uint64_t) override {}
  void Add(uint64_t) override {}
};

// The whole engine against the real system: a file replaced, one added in a
// sub-folder, and nothing of the patch's own left.
TEST_F(RealFileErrors, APatchAppliesThroughTheRealSystem) {
  CreateFileNamed(L"file.txt");
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  static const unsigned char kA[] = "new content", kB[] = "added";
  NoProgress progress;
  try {
    ApplyPatch(base, {{"file.txt", 0, {kA, sizeof kA, {}}}, {"sub\\b.dat", 1, {kB, sizeof kB, {}}}}, progress);
  } catch (const Exception& e) {
    FAIL() << e.Message() << " (" << e.ErrorCode() << ")";
  }
  WIN32_FIND_DATAW found;
  const ScopedFindHandle own(FindFirstFileW((folder + L"\\~pelkor*").c_str(), &found));
  EXPECT_FALSE(own) << "left behind";
  DeleteFileW((folder + L"\\sub\\b.dat").c_str());
  RemoveDirectoryW((folder + L"\\sub").c_str());
}

}  // namespace

namespace {

// The journal is held by its one handle from its making to its removal:
// another program may read it, but cannot write, move or remove it, and
// what the volume shows of it is what it shows of any file the installer
// makes as its own, which is why it is believed.
TEST_F(RealFileErrors, TheJournalIsHeldAndShowsItselfTheInstallers) {
  TFolder root = Root();
  TJournalFile journalFile;
  root.CreateJournal("~pelkor.journal", "plan\r\n", journalFile);
  Guard probe, guard;
  ASSERT_EQ(root.ProbeOwnGuard("~pelkor1.probe", probe), kNoError);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\~pelkor1.probe").c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(journalFile.ReadGuard(guard), kNoError);
  EXPECT_EQ(guard.links, 1u);
  EXPECT_TRUE(TTrust(probe).Vouches(guard));
  const std::wstring path = folder + L"\\~pelkor.journal";
  EXPECT_FALSE(MoveFileW(path.c_str(), (folder + L"\\stash").c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  journalFile.Append("staged\r\n");
  {
    const ScopedFileHandle reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    char bytes[64];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader.Get(), bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "plan\r\nstaged\r\n");
  }
  TJournalFile again;
  std::string bytes;
  EXPECT_EQ(root.OpenJournal("~pelkor.journal", 1000, again, bytes), SmallFile::Unreadable);  // held
  journalFile.Remove();
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(root.OpenJournal("~pelkor.journal", 1000, again, bytes), SmallFile::Missing);
}

// Where the folder is: the same for the path and for the handle held on it,
// whatever spelling the path had.
TEST_F(RealFileErrors, AFolderIsLocatedByItsHandle) {
  FolderPlace byPath, byHandle;
  ASSERT_EQ(LocateFolder(base, byPath), kNoError);
  TFolder root = Root();
  ASSERT_EQ(root.Locate(byHandle), kNoError);
  EXPECT_TRUE(byPath == byHandle);
  FolderPlace upper;
  std::string shouted = base;
  for (char& c : shouted) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  ASSERT_EQ(LocateFolder(shouted, upper), kNoError);
  EXPECT_EQ(upper.id, byPath.id);
  FolderPlace missing;
  EXPECT_NE(LocateFolder(base + "missing\\", missing), kNoError);
}

}  // namespace

namespace {

// What a run cut short leaves (its journal, its own folders and a staged
// file) is believed and put right by the next run through the real system.
TEST_F(RealFileErrors, WhatACutRunLeftIsRecovered) {
  CreateFileNamed(L"file.txt");
  {
    TFolder root = Root();
    journal::Record r;
    r.folder = root.Identity();
    r.token = 0x1234;
    journal::Entry e;
    e.name = "file.txt";
    e.newSize = 3;
    e.replaces = true;
    e.oldId = root.Inspect("file.txt").id;
    r.entries.push_back(e);
    TJournalFile journalFile;
    root.CreateJournal(journal::kFileName, journal::PlanBlock(r), journalFile);
    TFolder own, bucket;
    ASSERT_EQ(root.MakeOwnFolder("~pelkor00001234", own), kNoError);
    ASSERT_EQ(own.MakeOwnFolder("0", bucket), kNoError);
    const ScopedFileHandle staged(CreateFileW((folder + L"\\~pelkor00001234\\0\\0.new").c_str(), GENERIC_WRITE, 0,
                                              nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(staged);
  }  // the run is cut here: every handle goes, nothing is removed
  TFolder root = Root();
  TFolderTree tree(std::move(root));
  try {
    RecoverFolder(tree);
  } catch (const Exception& e) {
    FAIL() << e.Message() << " (" << e.ErrorCode() << ")";
  }
  EXPECT_EQ(GetFileAttributesW((folder + L"\\~pelkor00001234").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\~pelkor.journal").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((folder + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
