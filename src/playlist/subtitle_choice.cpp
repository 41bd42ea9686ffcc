/*
 * Filters the master's renditions in their own order, keeping those of type SUBTITLES in the
 * variant's subtitle group that carry a URI and match a wished language.
 */
#include "playlist/subtitle_choice.h"

#include <algorithm>

#include "base/text.h"

namespace vantrel {

std::vector<Rendition> ChooseSubtitles(const MasterPlaylist& master, const Variant& variant,
                                       const StreamChoice& streams) {
  std::vector<Rendition> taken;
  if (!streams.subtitles || variant.subtitleGroup.empty()) {
    return taken;
  }
  const auto wished = [&](const Rendition& rendition) {
    // An empty language list wishes every language; otherwise one match through LanguageMatches is
    // enough.
    return streams.subtitleLanguages.empty() ||
           std::ranges::any_of(streams.subtitleLanguages, [&](const std::string& wish) {
             return LanguageMatches(rendition.language, wish);
           });
  };
  for (const Rendition& rendition : master.renditions) {
    if (rendition.type == "SUBTITLES" && rendition.group == variant.subtitleGroup &&
        !rendition.uri.empty() && wished(rendition)) {
      taken.push_back(rendition);
    }
  }
  return taken;
}

}  // namespace vantrel
