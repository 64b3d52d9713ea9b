#include "platform/ini/ini.h"

#include "platform/file/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Text helpers ----

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The largest length up to limit at which text can be cut without splitting a UTF-8 sequence.
size_t cutLength(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

// ---- The file as lines ----

// One line of the file as it stands, its line end included, and what it holds.
struct Line
{
    enum Kind
    {
        kOther,     // blank, comment, text without "=", anything before the first section
        kSection,   // "[name]"
        kKey        // "key=value"
    };
    std::string_view raw;    // the bytes of the line, terminator included
    Kind kind = kOther;
    std::string_view name;   // the section or key name, trimmed
    std::string_view value;  // a key's value, trimmed, quotes kept
};

std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    size_t start = 0;
    // A byte-order mark at the start belongs to the first line's bytes, not to its name.
    const size_t bom = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        Line line;
        line.raw = text.substr(start, end - start);
        std::string_view body = line.raw;
        if (start == 0)
            body.remove_prefix(bom);
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.remove_suffix(1);
        body = trim(body);
        if (!body.empty() && body.front() == '[' && body.find(']') != std::string_view::npos)
        {
            line.kind = Line::kSection;
            line.name = trim(body.substr(1, body.find(']') - 1));
        }
        else if (const size_t eq = body.find('='); eq != std::string_view::npos && !trim(body.substr(0, eq)).empty())
        {
            line.kind = Line::kKey;
            line.name = trim(body.substr(0, eq));
            line.value = trim(body.substr(eq + 1));
        }
        lines.push_back(line);
        start = end;
    }
    return lines;
}

// The lines [begin, end) of the first section named name (begin is its header); false when none.
bool findSection(const std::vector<Line> &lines, std::string_view name, size_t *begin, size_t *end)
{
    for (size_t i = 0; i < lines.size(); i++)
    {
        if (lines[i].kind != Line::kSection || !sameName(lines[i].name, name))
            continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != Line::kSection)
            j++;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

// Why a file could not be read.
enum class ReadResult
{
    kRead,
    kMissing,
    kFailed   // errno tells why
};

ReadResult readFile(const char *fileName, std::string *text)
{
    text->clear();
    FILE *f = std::fopen(fileName, "rb");
    if (!f)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    errno = error;
    return failed ? ReadResult::kFailed : ReadResult::kRead;
}

// Reads the file for a query; a file that exists but cannot be read is reported and counts as
// missing.
bool readForQuery(const char *fileName, std::string *text)
{
    if (!fileName)
        return false;
    switch (readFile(fileName, text))
    {
    case ReadResult::kRead:
        return true;
    case ReadResult::kMissing:
        return false;
    case ReadResult::kFailed:
        break;
    }
    std::fprintf(stderr, "couldn't read %s: %s\n", fileName, std::strerror(errno));
    text->clear();
    return false;
}

// Copies text, cut, with its NUL; returns the bytes copied before the NUL.
unsigned copyOut(std::string_view text, char *buffer, unsigned size)
{
    const size_t n = cutLength(text, size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return unsigned(n);
}

// Copies a list of names, each followed by a NUL, then the closing NUL; returns the bytes before
// the closing NUL. A list that does not fit is cut (its last name possibly shortened) and ends in
// two NULs; it then returns the bytes before them, at most size - 2.
unsigned copyList(const std::vector<std::string_view> &names, char *buffer, unsigned size)
{
    std::string list;
    for (std::string_view name : names)
    {
        list += name;
        list += '\0';
    }
    if (list.size() + 1 <= size)
    {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return unsigned(list.size());
    }
    if (size < 2)
    {
        buffer[0] = '\0';
        return 0;
    }
    const size_t n = cutLength(list, size - 2);
    std::memcpy(buffer, list.data(), n);
    buffer[n] = '\0';
    buffer[n + 1] = '\0';
    return unsigned(n);
}

std::string_view unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The value of the first key named key in the first section named section, its quotes removed;
// false when the section or the key is missing.
bool findValue(const std::vector<Line> &lines, std::string_view section, std::string_view key, std::string_view *value)
{
    size_t begin = 0, end = 0;
    if (!findSection(lines, section, &begin, &end))
        return false;
    for (size_t i = begin + 1; i < end; i++)
        if (lines[i].kind == Line::kKey && sameName(lines[i].name, key))
        {
            *value = unquote(lines[i].value);
            return true;
        }
    return false;
}

// ---- Writing ----

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The line end of a line ("\r\n", "\n", or "" for a last line without one).
std::string_view lineEnd(std::string_view raw)
{
    const size_t at = raw.find_first_of("\r\n");
    return at == std::string_view::npos ? std::string_view() : raw.substr(at);
}

// The file's text with the change made.
std::string applyChange(const std::string &text, std::string_view section, const char *key, const char *value)
{
    const std::vector<Line> lines = splitLines(text);
    const size_t firstEnd = text.find('\n');
    const std::string eol = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    std::string out;
    out.reserve(text.size() + 64);

    if (!key)
    {
        // Every section of that name goes, with its lines.
        bool skipping = false;
        for (const Line &line : lines)
        {
            if (line.kind == Line::kSection)
                skipping = sameName(line.name, section);
            if (!skipping)
                out += line.raw;
        }
        return out;
    }

    const std::string keyName(trim(key));
    size_t begin = 0, end = 0;
    if (!findSection(lines, section, &begin, &end))
    {
        if (!value)
            return text;
        out = text;
        if (!out.empty() && out.back() != '\n')
            out += eol;
        out.append("[").append(section).append("]").append(eol);
        out.append(keyName).append("=").append(value).append(eol);
        return out;
    }

    size_t keyLine = 0;   // the key's first line in the section; 0: none (0 is never inside it)
    for (size_t i = begin + 1; i < end && keyLine == 0; i++)
        if (lines[i].kind == Line::kKey && sameName(lines[i].name, keyName))
            keyLine = i;

    if (!value)
    {
        for (size_t i = 0; i < lines.size(); i++)
            if (!(i > begin && i < end && lines[i].kind == Line::kKey && sameName(lines[i].name, keyName)))
                out += lines[i].raw;
        return out;
    }

    if (keyLine != 0)
    {
        // The first line of the key takes the value; later duplicates stay as they are.
        for (size_t i = 0; i < lines.size(); i++)
        {
            if (i == keyLine)
                out += keyName + "=" + value + std::string(lineEnd(lines[i].raw));
            else
                out += lines[i].raw;
        }
        return out;
    }

    // A new key goes after the section's last line that is not blank.
    size_t last = begin;
    for (size_t i = begin + 1; i < end; i++)
    {
        std::string_view body = lines[i].raw;
        body.remove_suffix(lineEnd(body).size());
        if (!trim(body).empty())
            last = i;
    }
    for (size_t i = 0; i < lines.size(); i++)
    {
        out += lines[i].raw;
        if (i == last)
        {
            if (lineEnd(lines[i].raw).empty())
                out += eol;
            out += keyName + "=" + value + eol;
        }
    }
    return out;
}

} // namespace

unsigned GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                                 unsigned size, const char *fileName)
{
    if (!buffer || size == 0)
        return 0;
    std::string text;
    const bool have = readForQuery(fileName, &text);
    const std::vector<Line> lines = have ? splitLines(text) : std::vector<Line>();

    if (!section)
    {
        std::vector<std::string_view> names;
        for (const Line &line : lines)
            if (line.kind == Line::kSection)
                names.push_back(line.name);
        return copyList(names, buffer, size);
    }
    if (!key)
    {
        size_t begin = 0, end = 0;
        const bool found = findSection(lines, trim(section), &begin, &end);
        std::vector<std::string_view> names;
        for (size_t i = begin + 1; found && i < end; i++)
            if (lines[i].kind == Line::kKey)
                names.push_back(lines[i].name);
        return copyList(names, buffer, size);
    }
    if (std::string_view value; findValue(lines, trim(section), trim(key), &value))
        return copyOut(value, buffer, size);

    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
        fallback.remove_suffix(1);
    return copyOut(fallback, buffer, size);
}

unsigned GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *fileName)
{
    if (!section || !key)
        return unsigned(defaultValue);
    std::string text;
    if (!readForQuery(fileName, &text))
        return unsigned(defaultValue);
    std::string_view value;
    if (!findValue(splitLines(text), trim(section), trim(key), &value) || value.empty())
        return unsigned(defaultValue);
    size_t at = 0;
    bool negative = false;
    if (value[at] == '+' || value[at] == '-')
        negative = value[at++] == '-';
    int base = 10;
    if (value.size() > at + 1 && value[at] == '0' && (value[at + 1] == 'x' || value[at + 1] == 'X'))
    {
        base = 16;
        at += 2;
    }
    long long v = 0;
    for (; at < value.size(); at++)
    {
        const char c = lower(value[at]);
        const int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        if (v <= (long long)INT_MAX + 1)
            v = v * base + digit;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return unsigned(int(v));
}

bool WritePrivateProfileString(const char *section, const char *key, const char *value, const char *fileName)
{
    if (!section || !fileName)
    {
        std::fprintf(stderr, "couldn't write a setting: no %s given\n", section ? "file" : "section");
        return false;
    }
    const std::string_view sectionName = trim(section);
    const bool badName = hasLineBreak(section) || sectionName.find(']') != std::string_view::npos ||
                         (key && (hasLineBreak(key) || std::strchr(key, '=') || trim(key).empty())) ||
                         (value && hasLineBreak(value));
    if (badName)
    {
        std::fprintf(stderr, "couldn't write the setting [%s] %s to %s: names and values must be one line\n",
                     section, key ? key : "", fileName);
        return false;
    }

    std::string text;
    const ReadResult read = readFile(fileName, &text);
    if (read == ReadResult::kFailed)
    {
        std::fprintf(stderr, "couldn't read %s: %s\n", fileName, std::strerror(errno));
        return false;
    }
    const std::string changed = applyChange(text, sectionName, key, value);
    if (read == ReadResult::kRead && changed == text)
        return true;
    if (read == ReadResult::kMissing && !value)
        return true;   // nothing to remove from a file that does not exist
    if (const ReplaceStatus written = ReplaceFileWhole(fileName, changed.data(), changed.size()); !written.ok())
    {
        std::fprintf(stderr, "couldn't write %s: %s\n", fileName, written.message().c_str());
        return false;
    }
    return true;
}
