#include "engine/net.h"

struct Internet::Desk {};

Internet::Internet(std::shared_ptr<Desk> desk, CheckOptions options)
    : FDesk(std::move(desk)), FOptions(std::move(options)) {}
std::string Internet::ExtractIP(std::string) { return "error"; }
bool Internet::IsValidIP(const std::string&) { return false; }
void Internet::run() {}
void Internet::Execute() {}
void Internet::ReportResult() {}
bool Internet::IsValidIP(const std::string&, bool) { return false; }

CheckLauncher::CheckLauncher(CheckReceiver&, CheckOptions options) : FOptions(std::move(options)) {}
CheckLauncher::~CheckLauncher() = default;
Internet* CheckLauncher::Create() { return nullptr; }
void CheckLauncher::Close() {}
void CheckLauncher::AbortAll() {}
bool CheckLauncher::WaitForAll(int) { return true; }
