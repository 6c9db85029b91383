// The drives a DOSBox or DOSBox-X configuration file mounts. A host that
// runs in DOSBox on Windows sees a Windows folder as its drive C:; the run
// must then map the host's paths to that folder, not to the Windows drive of
// the same letter. The configuration says which folder it is, in the
// "mount LETTER PATH" lines of its [autoexec] section.
//
// Nothing here looks at the disk: the caller finds and reads the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct EmulatorMount {
  char letter = 0;      // upper case
  std::string folder;   // absolute, with "\", no separator at its end but a drive's root
  int line = 0;         // where the configuration says so, counting from 1
};

// The "mount LETTER PATH" lines of a DOSBox configuration's text, in their
// order. The command's name and letter take any case and the letter its
// colon; the path may be quoted ("C:\My DOS") or bare; options ("-t dir",
// "-label BBS", "-nocachedir") are skipped wherever they stand. A relative
// path is taken from `config_folder`, the folder that holds the
// configuration. Lines in other sections, comments, unmounts ("mount -u
// c") and lines without a path are left out. Paths are Windows paths:
// "/" is read as "\".
std::vector<EmulatorMount> read_dosbox_mounts(std::string_view text,
                                              std::string_view config_folder);

// True when `folder` is `inner` or holds it, comparing names as Windows
// does (either separator, any letter case).
bool folder_holds(std::string_view folder, std::string_view inner);

// True for a configuration's file name that DOSBox or DOSBox-X reads:
// dosbox*.conf in any letter case (dosbox.conf, dosbox-0.74-3.conf,
// dosbox-x.conf).
bool is_dosbox_config_name(std::string_view name);

}  // namespace tolvane
