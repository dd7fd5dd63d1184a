// The least a libcurl client can do per check, as a yardstick for the
// program's own: every PACE seconds one fresh easy handle fetches the page,
// and only when the first dotted address on it changed a second one sends the
// dyndns2 update with Basic authentication. Default trust, no threads, no
// window, no log, no settings file; asleep in between.
// Usage: curl_floor PAGE-URL UPDATE-SERVER HOST USER PACE-S < password

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <regex>
#include <string>

#include <curl/curl.h>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* text)
{
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

bool Fetch(const std::string& url, const char* user, const std::string& password, std::string& body)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (user != nullptr) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user);
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    return ok;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: curl_floor PAGE-URL UPDATE-SERVER HOST USER PACE-S < password\n");
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    const long pace = std::strtol(argv[5], nullptr, 10);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::regex dotted(R"((\d{1,3}\.){3}\d{1,3})");
    std::string last;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        std::string page;
        std::smatch found;
        if (Fetch(argv[1], nullptr, password, page) && std::regex_search(page, found, dotted) && found.str() != last) {
            std::string reply;
            const std::string update =
                std::string(argv[2]) + "/nic/update?hostname=" + argv[3] + "&myip=" + found.str();
            if (Fetch(update, argv[4], password, reply) && reply.rfind("good", 0) == 0)
                last = found.str();
        }
        next.tv_sec += pace;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {}
    }
}
