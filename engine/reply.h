#pragma once

#include <cstddef>
#include <string>

// What an update reply says, read as dyndns2 clients read it: one line per
// address or host, a line's first word its code; white space around a line
// or a word, empty lines and letter case do not count.
enum class ReplyMeaning {
    Taken,       // every line "good", or "nochg" with more after it: checking goes on
    TakenStop,   // taken, but a line is "nochg" alone: checking stops all the same
    Refused,     // a line's code is a refusal code: nothing recorded, checking stops
    Outage,      // a line's code is "911" or "dnserr": no update may go out for a while
    Unknown,     // any other reply, an empty one among them: no client knows what it did
};
ReplyMeaning ReadReply(const std::string& reply);

// True when the reply says the service took the address and checking goes on.
bool ValidReply(const std::string& reply);

// True when the reply says the service holds the address sent: a success
// reply, or "nochg" (it had it already). A refusal says it does not.
bool ServiceTookAddress(const std::string& reply);

// True when the reply says the service itself is down: "911" or "dnserr".
bool IsServiceOutage(const std::string& reply);

// "service holds <named>, sent <sent>" when `named` is an address of a
// family sent (sent4: dotted quad, sent6: IPv6; empty: not sent) and another
// address than the one sent; compared as addresses, so 2001:db8::1 is
// 2001:DB8:0::1. Empty when they agree, when `named` is no address, or when
// its family was not sent.
std::string AddressMismatch(const std::string& named, const std::string& sent4, const std::string& sent6);

// The same for a reply taken: each address its "good" and "nochg" lines name
// after the code ("good V4,V6", or a line per address); the first that differs.
std::string ReplyMismatch(const std::string& reply, const std::string& sent4, const std::string& sent6);

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
// text[i], with its code point; 0 when none starts there (a stray or
// overlong byte, a surrogate, a sequence cut short).
std::size_t Utf8Sequence(const std::string& text, std::size_t i, char32_t& code);

// Text for the message list and the activity log: control characters shown
// as "\r", "\n", "\t" or "\xNN", so a reply can never start a line of its
// own; cut after maxBytes with "..." added. Bytes above 0x7f: well-formed
// UTF-8 stays, except U+0080 to U+009F (the C1 controls, NEL among them),
// U+2028, U+2029, the bidi controls (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and the zero-width characters (U+200B to
// U+200D, U+2060, U+FEFF), whose bytes are shown as "\xNN"; so is every
// byte that is not part of well-formed UTF-8.
std::string VisibleText(const std::string& text, std::size_t maxBytes = 200);

// The characters the window draws for a message: well-formed UTF-8 as the
// characters it encodes, any other byte (and the bytes of the characters
// VisibleText shows as "\xNN") as one character of its own (Latin-1), which
// is how the window read every message before.
std::u32string ShownCharacters(const std::string& text);
