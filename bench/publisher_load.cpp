// Load for publisher_bench.sh: N threads, each sending the library's exact
// request bytes over a new connection per request, counting the answers
// that begin with the expected status line. The count stays exact when the
// server dies mid-run: a request counts only once its status line is read.
//
//   publisher_load PORT TARGET THREADS SECONDS [STATUS_LINE]
// prints: answered=A other=O failed=F seconds=S per_second=R
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counts {
    long answered = 0, other = 0, failed = 0;
};

enum class Outcome { Answered, Other, Failed };

Outcome one_request(const sockaddr_in &where, const std::string &request, const std::string &status_line) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // Read to the close, as the library does; judge by the first bytes.
        std::string head;
        char buffer[16384];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0)
            if (head.size() < status_line.size()) head.append(buffer, static_cast<size_t>(got));
        // A reset after the status line still means the server answered.
        if (head.size() >= status_line.size())
            outcome = head.compare(0, status_line.size(), status_line) == 0 ? Outcome::Answered : Outcome::Other;
    }
    close(fd);
    return outcome;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: publisher_load PORT TARGET THREADS SECONDS [STATUS_LINE]\n");
        return 2;
    }
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(atoi(argv[1])));
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    const std::string request =
        std::string("GET ") + argv[2] + " HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n";
    const int threads = atoi(argv[3]);
    const double seconds = atof(argv[4]);
    const std::string status_line = argc > 5 ? argv[5] : "HTTP/1.0 200";

    std::atomic<bool> stop{false};
    std::vector<Counts> counts(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < threads; i++)
        workers.emplace_back([&, i] {
            Counts &mine = counts[static_cast<size_t>(i)];
            while (!stop.load(std::memory_order_relaxed)) {
                switch (one_request(where, request, status_line)) {
                case Outcome::Answered: mine.answered++; break;
                case Outcome::Other: mine.other++; break;
                case Outcome::Failed:
                    mine.failed++;
                    // A dead server refuses at once: no busy spin meanwhile.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    break;
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &worker : workers) worker.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    Counts total;
    for (const Counts &c : counts) {
        total.answered += c.answered;
        total.other += c.other;
        total.failed += c.failed;
    }
    printf("answered=%ld other=%ld failed=%ld seconds=%.2f per_second=%.0f\n", total.answered, total.other,
           total.failed, elapsed, static_cast<double>(total.answered) / elapsed);
    return 0;
}
