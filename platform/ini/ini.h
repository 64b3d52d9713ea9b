// The INI-file functions of the window layer, with the Win32 semantics the shell's settings rely
// on ("settings.ini").
//
// File format: lines ending in LF or CRLF; "[name]" opens a section; "key=value" sets a key in the
// section above it. Section and key names are compared without regard to ASCII case, and names
// and values have the blanks and tabs around them trimmed; a value enclosed in a pair of single
// or double quotes loses them. The first of two equal sections, and the first of two equal keys
// in it, is the one read and changed. Lines before the first section, lines without "=", comments
// and keys the caller never names are kept as they are on every rewrite. There is no line-length
// limit.
//
// Results are always NUL-terminated and cut to the caller's buffer, never in the middle of a
// UTF-8 character.
//
// Writing: every change rewrites the whole file atomically (platform/file/replace_file.h): the new
// text goes to a temporary file in the same folder, is flushed to the disk and renamed over the
// old one, so a failed write (read-only folder, full disk, file-size limit) leaves the old file
// byte for byte as it was. A change that leaves the text as it is writes nothing. A symbolic link
// (also a chain of them, or one to a file not made yet) is written through to the file it names
// and stays a link; an existing file keeps its permissions, a new one gets 0666 under the umask.
//
// Threads: any one thread at a time per file (the shell's main thread); nothing is cached, every
// call reads the file.
#pragma once

// Copies the value of key in section into buffer (size bytes), or defaultValue (null: "") when the
// file, the section or the key is missing; a default loses its trailing blanks. Without a key the
// buffer receives the names of the section's keys, without a section the names of every section,
// each followed by a NUL and the list by a second NUL. Returns the number of bytes written before
// the (last) terminating NUL: at most size - 1 for a value, size - 2 for a list that was cut.
// Nothing is written when buffer is null or size is 0 (returns 0). A file that exists but cannot
// be read prints one line on stderr and counts as missing.
unsigned GetPrivateProfileString(const char *section, const char *key, const char *defaultValue, char *buffer,
                                 unsigned size, const char *fileName);

// The value of key in section read as an integer: blanks, an optional sign, then decimal digits,
// or hexadecimal ones after "0x"; the digits that follow make the number, anything after them is
// ignored, a value without digits is 0 and one beyond the int range is limited to it. A negative
// value is returned as its unsigned two's-complement form, as on Win32. defaultValue when the key
// is missing or its value is empty.
unsigned GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *fileName);

// Sets key in section to value, adding the section at the end of the file and the key after the
// section's last line when they are missing (the file is created when it does not exist; its
// folder is not). A null value removes every line of the key from the section; a null key removes
// the section with all its lines. Returns true when the file holds the change (also when nothing
// had to change); false, with one line on stderr and the old file untouched, when section or
// fileName is null, a name or the value holds a line break (a section name also "]", a key "="),
// a key name is empty, or the file could not be read or written.
[[nodiscard]] bool WritePrivateProfileString(const char *section, const char *key, const char *value,
                                             const char *fileName);
