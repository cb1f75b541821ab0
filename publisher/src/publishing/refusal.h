// What a rule or a change answers: its result, or why not, in the words
// every front end shows. The database's failures stay exceptions.
#ifndef VELMORA_PUBLISHER_REFUSAL_H
#define VELMORA_PUBLISHER_REFUSAL_H

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "feed/feed_check.h"

struct Refusal {
    std::string text;
    std::vector<FeedCheckLine> warnings = {};  // of the feed check, said with the refusal
};

// The result of a rule or a change that has nothing to tell but that it passed.
struct Done {};

// A T, or the Refusal why not.
template <class T = Done>
class Refusable {
public:
    Refusable(T result) : answer_(std::move(result)) {}
    Refusable(Refusal refusal) : answer_(std::move(refusal)) {}

    explicit operator bool() const { return answer_.index() == 0; }
    const T &operator*() const { return std::get<0>(answer_); }
    const T *operator->() const { return &std::get<0>(answer_); }
    const Refusal &refusal() const { return std::get<1>(answer_); }

private:
    std::variant<T, Refusal> answer_;
};

// refusal said of what: "what: why".
inline Refusal refusal_of(const std::string &what, Refusal refusal) {
    refusal.text = what + ": " + refusal.text;
    return refusal;
}

#endif  // VELMORA_PUBLISHER_REFUSAL_H
