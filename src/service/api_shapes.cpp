/*
 * Builds JSON answers out of board records, one function for each shape, with larger shapes made
 * from smaller ones. Optional values are mostly left out when unset rather than written as null,
 * so clients test for the key. Notices that do not belong to the answer itself share one object
 * under "marrowgate", which several functions may fill in turn. Members are written in the order
 * they are to appear, so moving a line changes the output.
 */
#include "service/api_shapes.h"

#include "core/base/time_format.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

json::array flairJson(const std::vector<Flair>& flair) {
  json::array tags;
  for (const auto& tag : flair) tags.push_back(flairTagJson(tag));
  return tags;
}

// The object under "marrowgate", kept when it is one.
json::object& notices(json::object& object) {
  json::value& slot = object["marrowgate"];
  // A key just created by the lookup holds null and becomes an object here. One already there is
  // kept, so live_check, answers and the members of an update notice can stand side by side.
  if (!slot.is_object()) slot = json::object();
  return slot.get_object();
}

}  // namespace

// A tag without a color is a bare string, one with a color an object: the same two forms that
// Arguments::optionalFlair reads.
json::value flairTagJson(const Flair& tag) {
  if (!tag.color) return json::string(tag.text);
  return json::object{{"text", tag.text}, {"color", *tag.color}};
}

// The images and answer keys appear only when the card has them; the other six are present on
// every card. A ninth member would call for a larger reserve.
json::object cardJson(const Card& card) {
  json::object out;
  out.reserve(8);  // room for every member: no growth on the way
  out["card"] = card.id;
  out["session"] = card.from;
  out["kind"] = nameOf(card.kind);
  out["state"] = nameOf(card.status);
  out["title"] = card.title;
  out["flair"] = flairJson(card.flair);
  if (!card.images.empty()) {
    json::array images;
    for (const auto& image : card.images)
      images.push_back(json::object{{"file", image.file}, {"caption", image.caption}});
    out["images"] = std::move(images);
  }
  if (card.answer) out["answer"] = card.answer->toJson();
  return out;
}

// Just the two ids, as nothing else of a removed card is told.
json::object removedCardJson(const Card& card) { return {{"card", card.id}, {"session", card.from}}; }

json::object cardsJson(const std::vector<Card>& cards) {
  json::array list;
  for (const auto& card : cards) list.push_back(cardJson(card));
  return {{"cards", std::move(list)}};
}

json::object updatingJson(const UpdateNotice& notice, const DateTime& now) {
  return {{"updating", true},
          {"back_by", notice.backBy},
          {"message", notice.describe(now) + " Call it again after " + notice.backByClock() + "."}};
}

// The card's members stay at the top level and the update notice goes under "marrowgate", so a
// client reads the card the same way with or without an update.
json::object cardWaitJson(const CardWait& wait, const DateTime& now) {
  json::object out = cardJson(wait.card);
  if (wait.updating) out["marrowgate"] = updatingJson(*wait.updating, now);
  return out;
}

// Members from the item itself are mixed with ones worked out by the schedule: the predicted
// start, the start note and the history values. Each unset optional is skipped.
json::object workJson(const ScheduledWork& work) {
  const WorkItem& item = work.item;
  json::object out;
  out["work"] = item.id;
  out["session"] = item.session;
  out["state"] = nameOf(item.state);
  out["title"] = item.title;
  out["words"] = item.words;
  out["flair"] = flairJson(item.flair);
  out["progress"] = item.progress;
  out["subtask"] = item.subtask;
  if (item.etaAt) out["eta_at"] = *item.etaAt;
  if (item.startEtaAt) out["start_eta_at"] = *item.startEtaAt;
  if (item.durationSeconds) out["duration_seconds"] = *item.durationSeconds;
  if (item.etaLowSeconds) out["eta_low_seconds"] = *item.etaLowSeconds;
  if (item.etaHighSeconds) out["eta_high_seconds"] = *item.etaHighSeconds;
  if (item.etaLowAt) out["eta_low_at"] = *item.etaLowAt;
  if (!item.after.empty()) out["after"] = json::array(item.after.begin(), item.after.end());
  if (item.notBefore) out["not_before"] = *item.notBefore;
  // Written only when true, so a missing key means false; progress and subtask above are written
  // whatever they hold.
  if (item.waitsOnUser) out["waits_on_user"] = true;
  if (item.afterCard) out["after_card"] = *item.afterCard;
  // The pointer is null both when there is no forecast and when the forecast is of another kind
  // than a start time. Both uses below rely on that one test.
  const StartsAt* starts = work.forecast ? std::get_if<StartsAt>(&*work.forecast) : nullptr;
  if (starts != nullptr) out["predicted_start_at"] = formatIsoLocal(starts->at);
  // Asked for every kind of forecast, so work without a predicted start can still carry a note on
  // it.
  if (work.forecast) {
    if (auto note = describeStartNote(*work.forecast)) out["start_note"] = *note;
  }
  if (item.dismissedAt) out["dismissed_at"] = *item.dismissedAt;
  if (item.kind) out["kind"] = *item.kind;
  // A finish time that does not come from history is left out here, so the key itself tells the
  // client where the time came from.
  if (work.finish && work.finish->fromHistory) out["history_eta_at"] = formatIsoLocal(work.finish->at);
  if (work.historyDuration) out["history_duration_seconds"] = *work.historyDuration;
  if (starts != nullptr && starts->fromHistory) out["predicted_start_from_history"] = true;
  return out;
}

json::object workListJson(const std::vector<ScheduledWork>& work) {
  json::array list;
  for (const auto& item : work) list.push_back(workJson(item));
  return {{"work", std::move(list)}};
}

json::object workEstimateJson(const WorkEstimate& estimate) {
  json::object out{{"kind", estimate.kind}, {"samples", estimate.samples}};
  // With no samples the median is withheld even if one is set; the client then sees samples as 0
  // and no median_seconds.
  if (estimate.samples > 0 && estimate.median) out["median_seconds"] = *estimate.median;
  return out;
}

// The path is the caller's to supply and is written as given; delivered is missing until the
// screenshot has that value.
json::object screenshotJson(const Screenshot& screenshot, const std::string& path) {
  json::object out{{"screenshot", screenshot.id},
                   {"session", screenshot.session},
                   {"path", path},
                   {"window_title", screenshot.windowTitle},
                   {"note", screenshot.note},
                   {"taken", screenshot.taken}};
  if (screenshot.delivered) out["delivered"] = *screenshot.delivered;
  return out;
}

// The id is given twice, under "goodbye" and under the "session" key that cards and work use too.
json::object goodbyeJson(std::string_view sessionId) {
  return {{"goodbye", sessionId}, {"session", sessionId}, {"state", "gone"}};
}

// The one shape for failures: kind and message inside "error". The overload for a Failure goes
// through here, so both stay alike.
json::object failureJson(std::string_view kind, std::string_view message) {
  return {{"error", json::object{{"kind", kind}, {"message", message}}}};
}

json::object failureJson(const Failure& failure) { return failureJson(nameOf(failure.kind), failure.message); }

json::object liveCheckJson(const LiveCheckNotice& notice) {
  json::array items;
  for (const auto& item : notice.items) {
    items.push_back(json::object{{"id", item.id}, {"kind", item.kind}, {"title", item.title}});
  }
  return {{"check", notice.check.id},
          {"asked", notice.check.asked},
          {"stale_at", notice.check.staleAt},
          {"items", std::move(items)},
          {"message", notice.message()}};
}

// Shorter than cardJson: what is needed to tell which card was answered, and how.
json::object answerJson(const Card& card) {
  json::object out{{"card", card.id}, {"title", card.title}, {"state", nameOf(card.status)}};
  if (card.answer) out["answer"] = card.answer->toJson();
  return out;
}

// Takes the object by value and hands it back, so calls can be chained. Without a notice no
// "marrowgate" key is made.
json::object withLiveCheck(json::object object, const std::optional<LiveCheckNotice>& notice) {
  if (!notice) return object;
  notices(object)["live_check"] = liveCheckJson(*notice);
  return object;
}

// An empty list adds nothing. A second call on the same object would replace the earlier answers,
// not add to them, so all cards go in one call.
json::object withAnswers(json::object object, const std::vector<Card>& cards) {
  if (cards.empty()) return object;
  json::array answers;
  for (const auto& card : cards) answers.push_back(answerJson(card));
  notices(object)["answers"] = std::move(answers);
  return object;
}

}  // namespace marrowgate
