/*
 * Runs kvnt-bureau as a child process and offers plain HTTP helpers for talking to it. The
 * constructor builds argv and a filtered environment, forks, points the child's stdout into a
 * pipe, and reads that pipe until a "listening on" line appears. It takes the port from that line,
 * and Stop (also called by the destructor) ends the child with SIGTERM and, if needed, SIGKILL.
 * HttpGet and HttpPost share one libcurl exchange that collects the body, status and content type;
 * GbkQuery builds query strings whose values are percent-encoded GBK.
 */
#include "BureauProcess.h"

#include "BureauState.h"

#include "foundation/TextCodec.h"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace kvnt::test {
namespace {

constexpr const char* BureauBinary = KVNT_BINARY_DIR "/tools/kvnt-bureau";
constexpr int StartTimeoutMs = 15000;

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target)
{
    // Returning size*count tells libcurl that every byte was taken; any other value would abort
    // the transfer.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

HttpReply Exchange(const std::string& url, const std::string* postBody)
{
    // The handle is freed by the unique_ptr even when a later step throws.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw std::runtime_error("curl_easy_init failed");
    HttpReply reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // "*" bypasses every proxy set in the environment, so loopback requests reach the bureau
    // directly.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    if (postBody) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->c_str());
        // The length is given explicitly, so a body containing NUL bytes is sent whole instead of
        // being cut at the first NUL.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    const CURLcode rc = curl_easy_perform(curl.get());
    // Only transport failures throw; an HTTP error status is returned in reply.status.
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("HTTP exchange failed: ") + curl_easy_strerror(rc));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
    // libcurl leaves type null when the reply has no Content-Type header.
    reply.contentType = type ? type : "";
    return reply;
}

// Reads lines from fd until one starts with "listening on "; returns that line.
std::string WaitForListening(int fd)
{
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits in 100 ms slices until the 15 s deadline; a slice with nothing to read just loops
        // again.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;  // the process ended or closed its output
        buffer.append(chunk, static_cast<std::size_t>(n));
        const std::size_t start = buffer.find("listening on ");
        const std::size_t end = start == std::string::npos ? start : buffer.find('\n', start);
        if (end != std::string::npos)
            return buffer.substr(start, end - start);
    }
    throw std::runtime_error("kvnt-bureau did not report its port; output: " + buffer);
}

} // namespace

HttpReply HttpGet(const std::string& url)
{
    return Exchange(url, nullptr);
}

HttpReply HttpPost(const std::string& url, const std::string& body)
{
    return Exchange(url, &body);
}

std::string GbkQuery(const QueryParams& params)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [name, value] : params) {
        out += (out.empty() ? "" : "&") + name + "=";
        for (unsigned char c : Utf8ToGbk(value)) {
            // Only ASCII letters and digits pass through unchanged; the c < 0x80 guard keeps a
            // locale from treating GBK bytes as letters. Names are not encoded at all, and "a-b"
            // becomes "a%2Db".
            if (std::isalnum(c) && c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out;
}

BureauProcess::BureauProcess(const std::string& stateDir, const std::vector<std::string>& args,
                             const std::string& fault, const std::string& program)
{
    // Port 0 lets the system choose a free port, which the child then reports on stdout.
    std::vector<std::string> argv{program.empty() ? BureauBinary : program, "--listen", "127.0.0.1:0"};
    for (const std::vector<std::string>& more : {BureauStateArgs(stateDir), args})
        argv.insert(argv.end(), more.begin(), more.end());
    // The pointers point into argv's strings, so argv must outlive the execve call.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    // The test's own KVNT_FAULT is the client's, never the bureau's.
    std::vector<std::string> variables;
    // rfind(…, 0) is a prefix test, so every KVNT_FAULT entry from the test's environment is
    // dropped before the fault argument may add one back.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KVNT_FAULT=", 0) != 0)
            variables.emplace_back(*e);
    if (!fault.empty())
        variables.push_back("KVNT_FAULT=" + fault);
    std::vector<char*> env;
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only stdout goes into the pipe; stderr stays as inherited.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execve(raw[0], raw.data(), env.data());
        // When execve fails the child exits with 127, the parent reads end-of-file, and
        // WaitForListening throws with the output collected so far.
        _exit(127);
    }
    // Closing the parent's write end is what lets read return 0 once the child is gone.
    close(fds[1]);
    output_ = fds[0];
    try {
        const std::string line = WaitForListening(output_);
        port_ = std::stoi(line.substr(line.rfind(':') + 1));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the child is stopped here
        // before the exception is rethrown.
        Stop();
        throw;
    }
}

BureauProcess::~BureauProcess()
{
    Stop();
}

std::string BureauProcess::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/kvnt";
}

std::string BureauProcess::ConsoleUrl() const
{
    return BaseUrl() + "/KVNTConsole";
}

int BureauProcess::Stop()
{
    // After a first Stop, pid_ is -1, so later calls, including the destructor's, return -1 at
    // once.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    int result = -1;
    for (int waited = 0; waited < 100; ++waited) {  // up to 10 s
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // A child ended by a signal also yields -1, the same as one that did not end in time.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // waitpid returns 0 only while the child is still running; that child is then killed and
    // reaped so that it does not linger.
    if (result == -1 && waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (output_ >= 0)
        close(output_);
    output_ = -1;
    return result;
}

} // namespace kvnt::test
