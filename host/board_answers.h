// Answers a question for the user through the board server's own route for
// the app's acts, as the app's button does: from GTK's thread, without
// waiting on it (the window's page does not run while the window is hidden).
#pragma once

#include <functional>
#include <string>

namespace marrowgate::host {

class BoardAnswers {
 public:
  // origin: the board server's, such as http://127.0.0.1:47311, once known.
  // refused(card) runs when the server did not take the answer.
  BoardAnswers(const std::string& origin, std::function<void(const std::string& card)> refused);
  ~BoardAnswers();
  BoardAnswers(const BoardAnswers&) = delete;
  BoardAnswers& operator=(const BoardAnswers&) = delete;

  void answer(const std::string& card, const std::string& option);

  struct Parts;

 private:
  Parts* parts_;
};

}  // namespace marrowgate::host
