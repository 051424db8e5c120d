// The JSON objects both endpoints and the command line answer with, each
// defined once, keys in their fixed order.
#pragma once

#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "core/board/board.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

boost::json::value flairTagJson(const Flair& tag);
boost::json::object cardJson(const Card& card);
boost::json::object removedCardJson(const Card& card);
boost::json::object cardsJson(const std::vector<Card>& cards);
boost::json::object updatingJson(const UpdateNotice& notice, const DateTime& now);
boost::json::object cardWaitJson(const CardWait& wait, const DateTime& now);
boost::json::object workJson(const ScheduledWork& work);
boost::json::object workListJson(const std::vector<ScheduledWork>& work);
boost::json::object workEstimateJson(const WorkEstimate& estimate);
boost::json::object screenshotJson(const Screenshot& screenshot, const std::string& path);
boost::json::object goodbyeJson(std::string_view sessionId);
boost::json::object failureJson(std::string_view kind, std::string_view message);
boost::json::object failureJson(const Failure& failure);
boost::json::object liveCheckJson(const LiveCheckNotice& notice);
boost::json::object answerJson(const Card& card);

// The notices that ride along on an answer, under its "marrowgate" key.
boost::json::object withLiveCheck(boost::json::object object, const std::optional<LiveCheckNotice>& notice);
boost::json::object withAnswers(boost::json::object object, const std::vector<Card>& cards);

}  // namespace marrowgate
