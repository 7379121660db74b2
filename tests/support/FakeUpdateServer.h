/*
 * Runs a local HTTP server for the self-update tests with two routes. The check route records each
 * request's query and headers. It demands Basic authentication built from update::kUser and
 * update::kPassword, then answers with the status, body and delay the test set. The archive route
 * counts downloads and sends the bytes the test set, in the mode chosen by Serve. All test-set
 * answers and recorded requests sit behind one mutex, shared by the test thread and httplib's
 * handler threads. A condition variable and stopping_ let the destructor cut short a delayed check
 * or a slow download. makeZip builds archive bytes with libzip in a temporary folder.
 */
#pragma once
// The update service and the download site on 127.0.0.1, for the self-update tests: the check
// answers what the test sets (after checking the basic authentication), and the archive is served
// whole, cut short, as a 404 page or slowly in ten chunks. Archives are built in the test with
// makeZip.

#include "update/LiveUpdate.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <zip.h>

namespace vornic::test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool symlink = false; // a link whose target is content
};

// A zip archive holding the entries, names exactly as given.
inline std::string makeZip(const std::vector<ZipEntry>& entries) {
    // Returns the 22-byte end-of-central-directory record: the 4-byte signature followed by 18
    // zero bytes for disk numbers, entry counts, directory size and offset, and comment length.
    if (entries.empty()) // libzip writes no file for an empty archive: its end record alone
        return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (const ZipEntry& entry : entries) {
        // With freep 0, libzip keeps pointing at entry.content and does not free it. The data is
        // read at zip_close, while entries is still alive.
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
        // A source that could not be added is not owned by the archive, so it is freed here before
        // throwing.
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed for " + entry.name);
        }
        // The upper 16 bits of the external attributes hold the Unix mode; S_IFLNK with 0777 marks
        // the entry as a symbolic link whose target is the content.
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    // Reads the finished archive back into memory in 4 KiB pieces; the QTemporaryDir deletes the
    // file when it leaves scope.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("zip not written");
    std::string bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

class FakeUpdateServer {
public:
    // Whole sends the archive at once. Truncated announces twice its size and stops early.
    // NotFound sends a 404 HTML page instead. Slow sends ten chunks with a 60 ms wait before each.
    enum class Serve { Whole, Truncated, NotFound, Slow };
    static constexpr const char* kVersion = "2024.01.15";

    FakeUpdateServer() {
        server_.Get("/update/atualizacoes/checar",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        check(request, response);
                    });
        // httplib treats route patterns as regular expressions, so the dot in Vornic.zip is
        // escaped. The path sits under the kVersion folder.
        server_.Get(
            std::string("/Arquivos/Update/vornic/") + kVersion + "/Vornic\\.zip",
            [this](const httplib::Request&, httplib::Response& response) { archive(response); });
        // A bind failure yields a non-positive port, which is turned into an exception so no test
        // runs against a dead server.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("cannot bind 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits up to 5 s (500 × 10 ms) for the listener thread to report running; the constructor
        // returns either way.
        for (int i = 0; i < 500 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeUpdateServer() {
        {
            // stopping_ is set under the mutex before notify_all, so a handler in wait_for either
            // sees the flag or gets the wake-up. server_.stop() then ends listen_after_bind so the
            // join can return.
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
        thread_.join();
    }
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // What Setup.ini [ENDPOINTS] gives the program.
    QByteArray endpoints() const {
        return QByteArray::fromStdString("[ENDPOINTS]\nCONFIGREMOTA=http://127.0.0.1:1\n"
                                         "LIVEUPDATE=" +
                                         baseUrl() +
                                         "/update\n"
                                         "LIVEUPDATEDOWNLOAD=" +
                                         baseUrl() + "/Arquivos/Update/vornic/\n");
    }

    // The default zero delay makes the check answer at once; the values apply to every later check
    // until set again.
    void setCheckAnswer(int status, std::string body, std::chrono::milliseconds delay = {}) {
        std::lock_guard guard(mutex_);
        checkStatus_ = status;
        checkBody_ = std::move(body);
        checkDelay_ = delay;
    }
    void setArchive(std::string bytes, Serve serve = Serve::Whole) {
        std::lock_guard guard(mutex_);
        archive_ = std::move(bytes);
        serve_ = serve;
    }
    // The decoded query of every check, oldest first; and whether its credentials were right.
    std::vector<std::multimap<std::string, std::string>> checks() const {
        std::lock_guard guard(mutex_);
        return checks_;
    }
    // Returns one value per recorded check, oldest first, with an empty string where the header
    // was absent. The copy is a std::multimap with default ordering, so the name must match
    // exactly.
    std::vector<std::string> checkHeaders(const std::string& name) const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& headers : checkHeaders_) {
            auto it = headers.find(name);
            out.push_back(it == headers.end() ? std::string() : it->second);
        }
        return out;
    }
    int downloads() const {
        std::lock_guard guard(mutex_);
        return downloads_;
    }

private:
    void check(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock guard(mutex_);
        // Recorded before the credential test, so refused requests also appear in checks() and
        // checkHeaders().
        checks_.emplace_back(request.params.begin(), request.params.end());
        checkHeaders_.emplace_back(request.headers.begin(), request.headers.end());
        const std::string credentials = std::string(update::kUser) + ":" + update::kPassword;
        const std::string expected =
            "Basic " + QByteArray::fromStdString(credentials).toBase64().toStdString();
        if (request.get_header_value("Authorization") != expected) {
            response.status = 401;
            return;
        }
        // wait_for releases the lock while it sleeps for checkDelay_, returning early once
        // stopping_ is set. The status and body are read after it, so a setCheckAnswer made during
        // the delay takes effect.
        wake_.wait_for(guard, checkDelay_, [this] { return stopping_; });
        response.status = checkStatus_;
        response.set_content(checkBody_, "application/json");
    }

    void archive(httplib::Response& response) {
        std::lock_guard guard(mutex_);
        ++downloads_;
        // Copied under the lock so the content providers below own their bytes, whatever
        // setArchive does later.
        const std::string bytes = archive_;
        switch (serve_) {
        case Serve::Whole:
            response.set_content(bytes, "application/zip");
            return;
        case Serve::NotFound:
            response.status = 404;
            response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
            return;
        // Example: a 1000-byte archive announces 2000 bytes. The provider writes all 1000 at
        // offset 0, then returns false at offset 1000, and httplib ends the response 1000 bytes
        // short.
        case Serve::Truncated:
            // Announces more than it sends, then closes the connection.
            response.set_content_provider(bytes.size() * 2, "application/zip",
                                          [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset < bytes.size())
                                                  sink.write(bytes.data() + offset,
                                                             bytes.size() - offset);
                                              return offset < bytes.size();
                                          });
            return;
        case Serve::Slow:
            response.set_content_provider(
                bytes.size(), "application/zip",
                [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                    // Chunk size is a tenth of the archive, rounded up. For 95 bytes it is 10, so
                    // nine full writes and a last one of 5 bytes (the min below).
                    const size_t chunk = (bytes.size() + 9) / 10;
                    {
                        std::unique_lock wait(mutex_);
                        // Each chunk waits 60 ms under the shared mutex. Returning false once
                        // stopping_ is set aborts the transfer, so the destructor need not wait
                        // out the remaining chunks.
                        if (wake_.wait_for(wait, std::chrono::milliseconds(60),
                                           [this] { return stopping_; }))
                            return false;
                    }
                    sink.write(bytes.data() + offset, std::min(chunk, bytes.size() - offset));
                    return true;
                });
            return;
        }
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Set only by the destructor; read by the check delay and the slow provider.
    bool stopping_ = false;
    int checkStatus_ = 200;
    std::string checkBody_ = "{}";
    std::chrono::milliseconds checkDelay_{0};
    std::string archive_;
    Serve serve_ = Serve::Whole;
    int downloads_ = 0;
    // checks_ and checkHeaders_ grow together, one element per check request in arrival order, so
    // the same index refers to the same request.
    std::vector<std::multimap<std::string, std::string>> checks_;
    std::vector<std::multimap<std::string, std::string>> checkHeaders_;
};

} // namespace vornic::test
