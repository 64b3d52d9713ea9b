/*
 * Checks the profile-string calls against real files: reads with defaults, cuts to the buffer,
 * name listings and integers, then writes that edit one key or section and keep the rest. A test
 * writes a small text, makes a call and compares the returned value or the whole file byte for
 * byte. Writes are also checked by the folder's entries, so a leftover temporary shows up, and by
 * inode, which tells a replaced file from an untouched one. Failing writes run in a forked child,
 * because lowered limits and rights cannot always be taken back in the test process.
 */
#include "platform/ini/ini.h"

#include "tests/support/TextFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives a test its own folder under /tmp and a file name in it. The file itself does not exist
// until a test puts text there or a write creates it, so a test that skips put starts with a
// missing file.
class IniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/brisamund-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // mkdtemp makes the folder 0700. The child that gives up root in
        // FailedWriteLeavesTheOldFile must still be able to enter it, or the write would fail for
        // the wrong reason.
        chmod(dir.c_str(), 0755);
        path = dir + "/settings.ini";
    }
    void TearDown() override
    {
        // A test that stops while the folder is 0555 would otherwise leave one that an ordinary
        // user cannot empty.
        chmod(dir.c_str(), 0755);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // An empty file name stands for the fixture's path; contents follows the same rule.
    void put(const std::string &text, const std::string &file = "")
    {
        testsupport::WriteFile(file.empty() ? path : file, text);
    }
    std::string contents(const std::string &file = "") { return testsupport::ReadFile(file.empty() ? path : file); }
    // Every name in the folder, hidden ones too: temporaries are hidden.
    std::vector<std::string> files() { return testsupport::FolderEntries(dir); }
    // Runs the write in a child process that first lowers its rights or limits: 0 written, 1 the
    // write failed, anything else the child could not prepare.
    int writeInChild(const char *section, const char *key, const char *value, void (*prepare)())
    {
        // Empties the stdio buffers before the fork, so the child does not inherit pending output
        // that could be printed twice.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0)
        {
            // Runs after the fork, so the limits and user ids it changes stay in the child.
            prepare();
            // _exit skips the exit handlers and the rest of the test run, so the child never
            // reaches TearDown, which would delete the folder under the parent.
            _exit(WritePrivateProfileString(section, key, value, path.c_str()) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which cannot be mistaken for a write that returned
        // failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir, path;
};

// Every query is answered from one file text; the table covers names, blanks, duplicates, lines
// that are no keys, line ends, long lines and how a result is cut to the buffer.
TEST_F(IniTest, ReadsWithWin32Semantics)
{
    const std::string longValue(10000, 'x');
    struct Case
    {
        const char *what;
        std::string file;
        const char *section, *key, *fallback;
        unsigned size;
        std::string expected;
    };
    // Sizes count the closing NUL: "hello" with size 4 gives "hel". In the UTF-8 case size 4
    // leaves room for 3 bytes, but the characters take 2 each, so the second would be split and
    // only the first is returned, with a length of 2.
    const std::vector<Case> cases = {
        {"sections and keys ignore case", "[Audio]\nDriVer=2\n", "audio", "DRIVER", "d", 100, "2"},
        {"blanks around names and values", "  [ audio ]  \n \t sr \t=  48000 \t\n", "audio", "sr", "d", 100, "48000"},
        {"blanks inside a value stay", "[a]\nk = two  words \n", "a", "k", "d", 100, "two  words"},
        {"first of duplicate keys", "[a]\nk=1\nk=2\n", "a", "k", "d", 100, "1"},
        {"first of duplicate sections", "[a]\nx=0\n[b]\nk=b\n[a]\nk=second\n", "a", "k", "d", 100, "d"},
        {"a line without = is no key", "[a]\nk\nplain text\nk2=v\n", "a", "k", "d", 100, "d"},
        {"lines without = are skipped", "[a]\nplain text\n; comment\nk=v\n", "a", "k", "d", 100, "v"},
        {"keys before any section belong to none", "k=v\n[a]\n", "a", "k", "d", 100, "d"},
        {"key of another section", "[a]\n[b]\nk=v\n", "a", "k", "d", 100, "d"},
        {"CRLF line ends", "[a]\r\nk=v\r\nj=w\r\n", "a", "k", "d", 100, "v"},
        {"last line without a line end", "[a]\nk=v", "a", "k", "d", 100, "v"},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[a]\nk=v\n", "a", "k", "d", 100, "v"},
        {"enclosing quotes go", "[a]\nk=\" padded \"\n", "a", "k", "d", 100, " padded "},
        {"single quotes too", "[a]\nk='q'\n", "a", "k", "d", 100, "q"},
        {"unpaired quotes stay", "[a]\nk=\"q'\n", "a", "k", "d", 100, "\"q'"},
        {"empty value", "[a]\nk=\n", "a", "k", "d", 100, ""},
        {"value with =", "[a]\nk=x=y\n", "a", "k", "d", 100, "x=y"},
        {"missing key: the default without trailing blanks", "[a]\n", "a", "k", "Built-in Input  ", 100,
         "Built-in Input"},
        {"null default", "[a]\n", "a", "k", nullptr, 100, ""},
        {"a 10 000-character line read whole", "[a]\nk=" + longValue + "\nj=after\n", "a", "k", "d", 10001, longValue},
        {"the line after a long one", "[a]\nk=" + longValue + "\nj=after\n", "a", "j", "d", 100, "after"},
        {"a long value cut to the buffer", "[a]\nk=" + longValue + "\n", "a", "k", "d", 100, std::string(99, 'x')},
        {"cut to the buffer", "[a]\nk=hello\n", "a", "k", "d", 4, "hel"},
        {"a default cut to the buffer", "[a]\n", "a", "k", "hello", 3, "he"},
        {"one byte holds only the NUL", "[a]\nk=hello\n", "a", "k", "d", 1, ""},
        {"never inside a UTF-8 character", "[a]\nk=\xC3\xA9\xC3\xA9\xC3\xA9\n", "a", "k", "d", 4, "\xC3\xA9"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        put(c.file);
        // Eight guard bytes follow the size that the call is told about; the first of them must
        // still be '#' afterwards.
        std::vector<char> buffer(c.size + 8, '#');
        const unsigned n = GetPrivateProfileString(c.section, c.key, c.fallback, buffer.data(), c.size, path.c_str());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // The result is the length actually stored, without the NUL, and not the length the full
        // value would have had.
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
}

TEST_F(IniTest, MissingFileAndEmptyBuffer)
{
    char buffer[16] = "unchanged";
    EXPECT_EQ(GetPrivateProfileString("a", "k", "def", buffer, sizeof buffer, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "def");
    // With size 0 not even a NUL may be stored; the "def" of the call before has to survive.
    EXPECT_EQ(GetPrivateProfileString("a", "k", "def", buffer, 0, path.c_str()), 0u);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(GetPrivateProfileString("a", "k", "def", buffer, sizeof buffer, nullptr), 3u);
    EXPECT_EQ(GetPrivateProfileInt("a", "k", 7, path.c_str()), 7u);
}

TEST_F(IniTest, ListsSectionAndKeyNames)
{
    put("top=1\n[audio]\ndriver=0\n junk\nsr=44100\n[midi]\nindev=off\n");
    char buffer[64];
    unsigned n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    // Each name carries its own NUL and one more ends the list. The count leaves out only that
    // last one: "audio" and "midi" give 6 + 5 = 11, hence n + 1 = 12 bytes to compare. The key
    // before the first section adds no name.
    EXPECT_EQ(std::string(buffer, n + 1), std::string("audio\0midi\0\0", 12));
    n = GetPrivateProfileString("AUDIO", nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("driver\0sr\0\0", 11));
    // Cut: the last name shortened, two NULs at the end.
    n = GetPrivateProfileString("audio", nullptr, "", buffer, 10, path.c_str());
    // Of 10 bytes, "driver" and its NUL take 7 and two are kept for the closing NULs, so one
    // letter of "sr" fits. A cut list returns size - 2, here 8.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buffer, 10), std::string("driver\0s\0\0", 10));
    n = GetPrivateProfileString("none", nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(IniTest, ReadsIntegers)
{
    put("[a]\ndec=48000\nneg= -3\nplus=+5\nhex=0x1F\ntail=12abc\nword=abc\nempty=\nbig=99999999999\n"
        "small=-99999999999\nquoted=\"7\"\n");
    struct Case
    {
        const char *key;
        int expected;
    };
    // An empty value counts as missing and gives the default 42, while text without leading digits
    // gives 0. Digits are read up to the first other character, and values out of range stop at
    // the int limits.
    for (const Case &c : std::vector<Case>{{"dec", 48000}, {"neg", -3}, {"plus", 5}, {"hex", 31}, {"tail", 12},
                                           {"word", 0}, {"empty", 42}, {"missing", 42}, {"big", INT_MAX},
                                           {"small", INT_MIN}, {"quoted", 7}})
    {
        SCOPED_TRACE(c.key);
        // The call returns unsigned, so -3 comes back as its wrapped value and the expected number
        // is cast the same way.
        EXPECT_EQ(GetPrivateProfileInt("A", c.key, 42, path.c_str()), unsigned(c.expected));
    }
}

// Every rewrite changes exactly the line it must and keeps the rest of the file as it was.
TEST_F(IniTest, RewritesKeepEverythingElse)
{
    // Shared by most cases: text before any section, lines without =, a blank line between
    // sections and a duplicate key, all of which a rewrite could disturb.
    const std::string file = "; settings\nstray line\n[audio]\nDriver=0\nunknown=keep me\nno equals here\n\n"
                             "[midi]\nindev=off\nindev=second\n";
    struct Case
    {
        const char *what;
        std::string before;
        const char *section, *key, *value;
        std::string after;
    };
    // The new key sr lands before the blank line that separates the sections, not after it.
    // Removing a section takes everything from its header up to the next header, that blank line
    // included. When the last line has no line end, one is added before the new section.
    const std::vector<Case> cases = {
        {"a key changes in place, its spelling given by the caller", file, "AUDIO", "driver", "1",
         "; settings\nstray line\n[audio]\ndriver=1\nunknown=keep me\nno equals here\n\n[midi]\nindev=off\n"
         "indev=second\n"},
        {"the first duplicate changes", file, "midi", "indev", "virtual input",
         "; settings\nstray line\n[audio]\nDriver=0\nunknown=keep me\nno equals here\n\n[midi]\n"
         "indev=virtual input\nindev=second\n"},
        {"a new key follows the section's last line", file, "audio", "sr", "48000",
         "; settings\nstray line\n[audio]\nDriver=0\nunknown=keep me\nno equals here\nsr=48000\n\n[midi]\n"
         "indev=off\nindev=second\n"},
        {"a new section goes at the end", "[a]\nk=v", "b", "k", "w", "[a]\nk=v\n[b]\nk=w\n"},
        {"a new file", "", "audio", "driver", "0", "[audio]\ndriver=0\n"},
        {"a null value removes every line of the key", file, "midi", "INDEV", nullptr,
         "; settings\nstray line\n[audio]\nDriver=0\nunknown=keep me\nno equals here\n\n[midi]\n"},
        {"a null key removes the section", file, "audio", nullptr, nullptr,
         "; settings\nstray line\n[midi]\nindev=off\nindev=second\n"},
        {"CRLF kept, and used for new lines", "[a]\r\nk=v\r\n", "a", "j", "w", "[a]\r\nk=v\r\nj=w\r\n"},
        {"CRLF of a changed line kept", "[a]\r\nk=v\r\nj=w\r\n", "a", "k", "x", "[a]\r\nk=x\r\nj=w\r\n"},
        {"a long line kept whole", "[a]\nlong=" + std::string(10000, 'y') + "\nk=v\n", "a", "k", "w",
         "[a]\nlong=" + std::string(10000, 'y') + "\nk=w\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the previous case's file, so an empty before text means a missing file and not
        // an empty one.
        unlink(path.c_str());
        if (!c.before.empty())
            put(c.before);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()));
        EXPECT_EQ(contents(), c.after);
        EXPECT_EQ(files(), std::vector<std::string>{"settings.ini"}) << "a temporary file was left";
    }
}

TEST_F(IniTest, WrittenValuesReadBack)
{
    // The shell's start-up: every key written into a new file, then read.
    ASSERT_TRUE(WritePrivateProfileString("audio", "indev", "Built-in Input", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("audio", "in1", "1", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("midi", "inchan", "0", path.c_str()));
    char buffer[100];
    GetPrivateProfileString("audio", "indev", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "Built-in Input");
    EXPECT_EQ(GetPrivateProfileInt("audio", "in1", 9, path.c_str()), 1u);
    EXPECT_EQ(contents(), "[audio]\nindev=Built-in Input\nin1=1\n[midi]\ninchan=0\n");
}

// Any of these names or values would read back as something else: a line break starts a new line,
// ] closes the header early, = ends the key and blanks are trimmed to nothing. A null section,
// which lists names on reading, is refused here.
TEST_F(IniTest, RefusesLineBreaksAndEmptyNames)
{
    put("[a]\nk=v\n");
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v\n[evil]\nx=1", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a", "k\nx", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a]", "k", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a", "k=x", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a", "  ", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", nullptr));
    EXPECT_EQ(contents(), "[a]\nk=v\n");
}

TEST_F(IniTest, UnchangedTextIsNotWrittenAndPermissionsStay)
{
    put("[a]\nk=v\n");
    chmod(path.c_str(), 0600);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "v", path.c_str()));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A changed text arrives as a new file with another inode, as the next write shows, so an
    // equal inode means that nothing was replaced.
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten without a change";

    ASSERT_TRUE(WritePrivateProfileString("a", "k", "w", path.c_str()));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    const std::string fresh = dir + "/new.ini";
    // Fixes the umask so that the expected 0644 does not depend on the caller's; it is
    // process-wide and is put back after the write.
    const mode_t mask = umask(022);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "v", fresh.c_str()));
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0644u);
}

TEST_F(IniTest, WritesThroughASymbolicLink)
{
    const std::string target = dir + "/real.ini";
    put("[a]\nk=v\n", target);
    ASSERT_EQ(symlink("real.ini", path.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "w", path.c_str()));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell whether a plain file
    // had taken its place.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(target), "[a]\nk=w\n");

    // A link made before its file (a dotfiles set-up): the file is made where it points.
    const std::string later = dir + "/later.ini";
    ASSERT_EQ(symlink("made-later.ini", later.c_str()), 0);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "v", later.c_str()));
    ASSERT_EQ(lstat(later.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(dir + "/made-later.ini"), "[a]\nk=v\n");
}

// A write that fails leaves the previous file byte for byte and no temporary file behind.
TEST_F(IniTest, FailedWriteLeavesTheOldFile)
{
    const std::string old = "; mine\n[audio]\ndriver=0\nsr=44100\n";
    put(old);
    // Lets the child read the old file after it has given up root, whatever the umask was, so that
    // only the write is refused.
    chmod(path.c_str(), 0644);
    const std::string big(4096, 'v');

    // Full disk: the file-size limit is below the new text.
    EXPECT_EQ(writeInChild("audio", "indev", big.c_str(), [] {
        // By default this signal kills the process; ignored, it lets the write return an error,
        // and the child exits with 1.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old text is 33 bytes and fits, while the new one is over 4096 and runs into the
        // limit part way.
        const rlimit limit{64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
    }), 1);
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(files(), std::vector<std::string>{"settings.ini"});

    // Read-only folder; root passes every permission check, so the child gives up its rights.
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(writeInChild("audio", "driver", "1", [] {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. A run that is not root is already bound by the folder's mode.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
    }), 1);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(files(), std::vector<std::string>{"settings.ini"});
}

} // namespace
