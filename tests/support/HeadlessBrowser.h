#pragma once
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace kvnt::test {

// Debian's Chromium without a screen, driven over the DevTools protocol on a pipe (the browser
// reads commands on its fd 3 and answers on fd 4, each message ended by a NUL byte): one page
// that navigates, runs script in the page to act as a user would, and reads what it shows.
class HeadlessBrowser {
public:
    using Json = nlohmann::json;

    HeadlessBrowser()
    {
        char folder[] = "/tmp/kvnt-browser-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("mkdtemp failed");
        profile_ = folder;
        int commands[2], answers[2];
        if (pipe(commands) != 0 || pipe(answers) != 0)
            throw std::runtime_error("pipe failed");
        signal(SIGPIPE, SIG_IGN);  // a browser that ended is an exception, not the end of the test
        const std::string profile = "--user-data-dir=" + profile_;
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(commands[0], 3);
            dup2(answers[1], 4);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            for (int fd = 5; fd < 1024; ++fd)
                close(fd);
            execlp("chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--remote-debugging-pipe", "--window-size=412,915", profile.c_str(),
                   "about:blank", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(commands[0]);
        close(answers[1]);
        out_ = commands[1];
        in_ = answers[0];
        const Json target = Call("Target.createTarget", {{"url", "about:blank"}});
        session_ = Call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}})
                       .at("sessionId")
                       .get<std::string>();
        Call("Page.enable", Json::object(), session_);
    }

    ~HeadlessBrowser()
    {
        close(out_);
        close(in_);
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Opens the address and waits until the page has loaded.
    void Open(const std::string& url)
    {
        Call("Page.navigate", {{"url", url}}, session_);
        WaitForLoad();
    }

    // Runs the script in the page; its value, as JSON.
    Json Evaluate(const std::string& script)
    {
        const Json result = Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}, session_);
        if (result.contains("exceptionDetails"))
            throw std::runtime_error("script failed: " + result.at("exceptionDetails").dump());
        return result.at("result").value("value", Json());
    }

    // Runs a script that leaves the page (a form sent) and waits until the next one has loaded.
    void EvaluateAndWaitForLoad(const std::string& script)
    {
        Evaluate(script);
        WaitForLoad();
    }

    // What the page shows as text, as a reader sees it.
    std::string Text() { return Evaluate("document.body.innerText").get<std::string>(); }

    // The page as it is drawn, as PNG bytes.
    std::string Screenshot()
    {
        const std::string data = Call("Page.captureScreenshot", {{"format", "png"}}, session_).at("data");
        std::string png(data.size() / 4 * 3 + 3, '\0');
        const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                         reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        if (size < 0)
            throw std::runtime_error("the screenshot is no Base64");
        png.resize(static_cast<std::size_t>(size) - (data.size() - data.find_last_not_of('=') - 1));
        return png;
    }

private:
    static constexpr auto Timeout = std::chrono::seconds(30);

    Json Call(const std::string& method, const Json& params, const std::string& session = {})
    {
        Json message{{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string bytes = message.dump() + '\0';
        if (write(out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("the browser does not take commands");
        for (;;) {
            const Json answer = Next();
            if (answer.value("id", 0) != lastId_)
                continue;
            if (answer.contains("error"))
                throw std::runtime_error(method + " failed: " + answer.at("error").dump());
            return answer.at("result");
        }
    }

    void WaitForLoad()
    {
        while (Next().value("method", "") != "Page.loadEventFired") {
        }
    }

    Json Next()
    {
        const auto deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            const std::size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                const std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return Json::parse(text);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{in_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the browser did not answer in time");
            char chunk[65536];
            const ssize_t n = read(in_, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the browser ended");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::string profile_;  // a new, empty profile folder
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    int lastId_ = 0;
    std::string session_;
    std::string buffer_;
};

} // namespace kvnt::test
