/*
 * Posts the user's answer as JSON to the acts route under the origin and reports through refused a
 * request that does not come back with status 200. answer() starts the request and returns, and
 * onAnswered finishes it later, owning the Sent record that carries the card and the message
 * across. The Parts may be deleted while a request is still finishing, so a shared flag tells a
 * late callback to leave them alone.
 */
#include "board_answers.h"

#include <libsoup/soup.h>

#include <memory>

#include <boost/json/object.hpp>

#include "util/json_write.h"

namespace marrowgate::host {

struct BoardAnswers::Parts {
  // A reference, not a copy: the caller's string must outlive this object, and an origin filled in
  // after construction is seen by the next answer().
  const std::string& origin;
  std::function<void(const std::string&)> refused;
  SoupSession* session = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

struct Sent {
  BoardAnswers::Parts* parts;
  std::shared_ptr<bool> alive;
  std::string card;
  SoupMessage* message;
};

void onAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
  const bool taken = body != nullptr && soup_message_get_status(sent->message) == SOUP_STATUS_OK;
  if (body != nullptr) g_bytes_unref(body);
  g_object_unref(sent->message);
  // The flag is tested before parts is touched, since parts may already be deleted.
  if (!taken && *sent->alive) sent->parts->refused(sent->card);
}

}  // namespace

BoardAnswers::BoardAnswers(const std::string& origin, std::function<void(const std::string&)> refused)
    : parts_(new Parts{origin, std::move(refused)}) {
  parts_->session = soup_session_new();
  soup_session_set_timeout(parts_->session, 30);
}

// The flag is cleared before the abort because cancelled requests still complete through
// onAnswered.
BoardAnswers::~BoardAnswers() {
  *parts_->alive = false;
  soup_session_abort(parts_->session);
  g_object_unref(parts_->session);
  delete parts_;
}

void BoardAnswers::answer(const std::string& card, const std::string& option) {
  if (parts_->origin.empty()) {
    parts_->refused(card);
    return;
  }
  SoupMessage* message = soup_message_new("POST", (parts_->origin + "/app/api/acts").c_str());
  if (message == nullptr) {
    parts_->refused(card);
    return;
  }
  const std::string body = util::writeJson(boost::json::object{{"act", "answer"}, {"card", card}, {"option", option}});
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  soup_message_set_request_body_from_bytes(message, "application/json", bytes);
  g_bytes_unref(bytes);
  soup_session_send_and_read_async(parts_->session, message, G_PRIORITY_DEFAULT, nullptr, onAnswered,
                                   new Sent{parts_, parts_->alive, card, message});
}

}  // namespace marrowgate::host
