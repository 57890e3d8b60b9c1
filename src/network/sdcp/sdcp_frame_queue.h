// The frames waiting for one WebSocket client. Reports are whole pictures: a newer report
// replaces the copy of its kind that has not left yet, so a client that reads slower than
// reports come gets the newest one instead of a backlog, and reports still follow the answer
// they refresh. Answers (and pongs) are never dropped; a client with too many unread, or too
// many bytes of them, is cut.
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

    sdcp_frame_queue(size_t max_answers, size_t max_bytes)
        : max_answers_(max_answers), max_bytes_(max_bytes) {}

    // Queues a frame; false when the client has more than `max_answers` answers unread, or when
    // the answers waiting behind the one being written already hold `max_bytes`. Any single
    // answer, however large, is taken from a client within both bounds.
    bool push(text_t text, sdcp_frame_t kind) {
        if (kind != sdcp_frame_t::Answer) {
            if (supersede(text, kind)) return true;
        } else {
            if (answers_ >= max_answers_ || answer_bytes_ - bytes_being_sent() >= max_bytes_)
                return false;
            answers_++;
            answer_bytes_ += text->size();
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
        if (frames_.front().kind == sdcp_frame_t::Answer) {
            answers_--;
            answer_bytes_ -= frames_.front().text->size();
        }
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

    size_t bytes_being_sent() const {
        if (!sending_ || frames_.front().kind != sdcp_frame_t::Answer) return 0;
        return frames_.front().text->size();
    }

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
    size_t answer_bytes_ = 0;  // of the answers in `frames_`
    size_t max_answers_;
    size_t max_bytes_;
    bool sending_ = false;  // the front is being written
};
