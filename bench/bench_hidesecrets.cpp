// HideSecrets on a 1 MiB reply, the largest a reply may be, in the shapes
// that make it work longest: every place starting a spelling of the secret
// that fails at its last character, in each form it reads, and a dyndns2
// reply of many lines whose code words are kept. Compared with a plain
// std::string::find of the secret in the same text.

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "best_seconds.h"
#include "engine/secrets.h"

namespace {

void Run(const char* name, const std::string& unit, bool codeWords = false)
{
    const std::string secret = "aaaaaaaaaaaaaaab";
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    while (text.size() < (1u << 20)) {
        if (codeWords)
            kept.emplace_back(text.size(), text.size() + 4);
        text += unit;
    }
    std::string shown;
    const double hide = BestSeconds(3, [&] { shown = HideSecrets(text, {secret}, kept); });
    std::size_t found = 0;
    const double find = BestSeconds(3, [&] { found = text.find(secret); });
    std::printf("%-34s %8.1f ms  (find: %6.3f ms)%s\n", name, hide * 1e3, find * 1e3,
                shown.size() == text.size() && found == std::string::npos ? "" : "  unexpected result");
}

}   // namespace

int main()
{
    Run("as it is (\"aaa...\")", "a");
    Run("upper case (\"AAA...\")", "A");
    Run("percent-encoded (\"%61%61...\")", "%61");
    Run("JSON escapes (\"\\u0061...\")", "\\u0061");
    Run("XML references (\"&#97;...\")", "&#97;");
    Run("dyndns2 lines (\"good a\\n...\")", "good a\n", true);
    return 0;
}
