#include "server/board_view.h"

#include "core/base/time_format.h"
#include "core/board/work_schedule.h"
#include "service/api_shapes.h"

namespace marrowgate {

namespace json = boost::json;

json::object boardViewJson(const Board& board, const DateTime& now) {
  json::object document = board.toJson();
  // Each card says whether it waits on the user and which of the user's
  // acts it allows, so that the app keeps no rules of its own about them.
  json::array& cards = document["cards"].as_array();
  for (std::size_t i = 0; i < cards.size() && i < board.cards.size(); ++i) {
    const Card& card = board.cards[i];
    json::object& shown = cards[i].as_object();
    shown["waits_on_user"] = waitsOnUser(card);
    json::array acts;
    for (std::string_view act : userActsOn(card)) acts.emplace_back(act);
    shown["acts"] = std::move(acts);
  }
  WorkSchedule schedule = board.schedule(now);
  json::array work;
  for (const auto& item : board.work) {
    json::object shaped =
        workJson({item, schedule.forecast(item), schedule.finishEstimate(item), schedule.historyDuration(item)});
    shaped["updated"] = item.updated;
    work.push_back(std::move(shaped));
  }
  document["work"] = std::move(work);
  // The notice shows only while it is in force.
  document.erase("updating");
  if (auto notice = board.updateInForce(now)) {
    json::object shown = notice->toJson();
    shown["message"] = notice->describe(now);
    document["updating"] = std::move(shown);
  }
  return {{"now", formatIsoLocal(now)}, {"board", std::move(document)}};
}

}  // namespace marrowgate
