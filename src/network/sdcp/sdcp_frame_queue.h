// The frames waiting for one WebSocket client. Reports are whole pictures: a newer report
// replaces the copy of its kind that has not left yet, so a client that reads slower than
// reports come gets the newest one instead of a backlog, and reports still follow the answer
// they refresh. Answers (and pongs) are never dropped; a client with too many unread is cut.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

enum class sdcp_frame_t { Answer, Attributes, Status };

class sdcp_frame_queue {
  public:
    using text_t = std::shared_ptr<const std::string>;

    explicit sdcp_frame_queue(size_t max_answers) : max_answers_(max_answers) {}

    // Queues a frame; false when the client has more than `max_answers` answers unread.
    bool push(text_t text, sdcp_frame_t kind) {
        if (kind != sdcp_frame_t::Answer) {
            if (supersede(text, kind)) return true;
        } else if (++answers_ > max_answers_) {
            return false;
        }
        frames_.push_back({std::move(text), kind});
        return true;
    }
    bool empty() const { return frames_.empty(); }
    size_t size() const { return frames_.size(); }
    // The next frame, which stays in place (and is not replaced) until `pop`.
    const std::string &front() {
        sending_ = true;
        return *frames_.front().text;
    }
    void pop() {
        if (frames_.front().kind == sdcp_frame_t::Answer) answers_--;
        frames_.pop_front();
        sending_ = false;
    }
    sdcp_frame_t kind_at(size_t i) const { return frames_[i].kind; }
    const std::string &text_at(size_t i) const { return *frames_[i].text; }

  private:
    struct Frame {
        text_t text;
        sdcp_frame_t kind;
    };

    // A waiting copy of `kind`: with only reports behind it the new text takes its place;
    // with an answer behind it the copy goes and the new report is queued last. True when the
    // text took the copy's place.
    bool supersede(text_t &text, sdcp_frame_t kind) {
        for (size_t i = sending_ ? 1 : 0; i < frames_.size(); ++i) {
            if (frames_[i].kind != kind) continue;
            for (size_t j = i + 1; j < frames_.size(); ++j)
                if (frames_[j].kind == sdcp_frame_t::Answer) {
                    frames_.erase(frames_.begin() + std::ptrdiff_t(i));
                    return false;
                }
            frames_[i].text = std::move(text);
            return true;
        }
        return false;
    }

    std::deque<Frame> frames_;
    size_t answers_ = 0;
    size_t max_answers_;
    bool sending_ = false;  // the front is being written
};
