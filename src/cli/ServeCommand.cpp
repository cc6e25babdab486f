/*
 * Starts `kvnt serve`. ParseListen turns a --listen address into a host and a port. RunServe opens
 * the session, then sets up PDF drawing, the API, the request turn and the token, binds, and
 * serves until a stop signal. The locals are built in the order their users need them, so all of
 * them outlive the server's Run.
 */
#include "cli/ServeCommand.h"

#include "cli/ApiMessages.h"
#include "cli/ApiServer.h"
#include "cli/ApiToken.h"
#include "cli/ApiTurn.h"
#include "cli/InvoiceApi.h"
#include "cli/PrintCommand.h"
#include "cli/StderrPrompter.h"
#include "foundation/StopOnSignal.h"

#include <arpa/inet.h>

#include <iostream>
#include <memory>
#include <regex>

namespace kvnt::cli {
namespace {

bool Loopback(const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostInUrl(const std::string& host)
{
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

} // namespace

bool ParseListen(const std::string& text, ServeOptions& options)
{
    std::smatch parts;
    // Only address literals are accepted: "[::1]:8080" gives host ::1 and port 8080, and
    // "localhost:80" fails. The five-digit limit keeps std::stoi within int; 65535 is checked
    // below.
    if (!std::regex_match(text, parts, std::regex(R"((?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):([0-9]{1,5}))")))
        return false;
    const std::string host = parts[1].matched ? parts[1].str() : parts[2].str();
    in_addr v4{};
    in6_addr v6{};
    const int port = std::stoi(parts[3].str());
    if (port > 65535 || (parts[1].matched ? inet_pton(AF_INET6, host.c_str(), &v6) : inet_pton(AF_INET, host.c_str(), &v4)) != 1)
        return false;
    // The options change only once both the address and the port are valid.
    options.host = host;
    options.port = port;
    return true;
}

int RunServe(const ServeOptions& options, const std::string& executablePath)
{
    // Before any thread starts: the libraries' threads must not take the signals either.
    BlockStopSignals();
    StderrPrompter console(true);
    ApiMessages messages(console);
    CliSession s(options.login, executablePath, &messages);
    if (const int failed = options.offline ? s.OpenOffline() : s.Open(); failed != Done)
        return failed;
    if (!Loopback(options.host))
        std::cerr << "kvnt: 接口在本机以外的地址" << options.host
                  << "上监听：令牌和发票以明文经过网络，只应在可信的网络中这样使用" << std::endl;
    // PDFs are drawn under the GUI application, made here in the main thread.
    const PdfDrawing drawing;
    InvoiceApi api(s, messages, options.offline);
    ApiTurn turn(s.login.ProgramDir, std::chrono::seconds(options.waitSeconds));
    std::unique_ptr<ApiToken> token;
    try {
        token = std::make_unique<ApiToken>(s.login.ProgramDir);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return NotDone;
    }
    ApiServer server(api, *token, turn);
    // Bind returns the port it actually bound, which differs from the one asked for when that is
    // 0, so that port is the one printed.
    const int port = server.Bind(options.host, options.port);
    if (port < 0) {
        std::cerr << "kvnt: 不能在" << HostInUrl(options.host) << ":" << options.port << "上监听" << std::endl;
        return NotDone;
    }
    std::cout << "listening on http://" << HostInUrl(options.host) << ":" << port << std::endl;
    // On SIGINT or SIGTERM this calls Stop, which makes Run return, and the command ends with
    // Done.
    const StopOnSignal stopper([&server] { server.Stop(); });
    server.Run();
    return Done;
}

} // namespace kvnt::cli
