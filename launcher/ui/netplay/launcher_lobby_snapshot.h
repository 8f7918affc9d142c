// The lobby room's per-frame read of the netplay table: who sits where, the
// counts that decide the seat statuses and the PLAY gate, and the files the
// lobby's mods still need from the local player. Nothing is cached between
// frames; every text a row carries is forced to end inside its field.
#pragma once
#include <string>
#include <vector>

#include "launcher/halcyn_launcher_netplay.h"
#include "launcher/halcyn_launcher_providers.h"

struct LauncherModel;

constexpr int kLobbySeats = 8;
constexpr int kLobbySpectatorPlaces = 4;

struct LobbySnapshot {
  HalcynLauncherCNetplayMember seats[kLobbySeats];
  unsigned char seat_present[kLobbySeats];
  HalcynLauncherCNetplayMember spectators[kLobbySpectatorPlaces];
  unsigned char spectator_present[kLobbySpectatorPlaces];
  int seat_count;        // 2..8
  int spectator_places;  // 0..4
  int spectator_base;    // seat number of spectator place 0
  int seated;
  int not_ready;            // non-host seated players not ready or lacking plan mods
  int files_missing;        // non-host, non-local players with every mod but files to select
  int local_files_missing;  // entries of lobby_local_missing_files
  bool rom_missing;
  bool host;
  bool link_lobby;
};

struct LobbyMissingFile {
  std::string package_id, feature_id, package_name;
  HalcynLauncherCModResource resource;
};

void np_lobby_snapshot(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* t, LobbySnapshot* out);
// Required, not yet valid files of the installed plan packages' features,
// one per resource label, in the order found.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const HalcynLauncherCNetplayCallbacks* t);
// "pkg/feature;pkg/feature" → the required files' labels joined by ", "
// (the feature id when the provider names none), each label once.
std::string lobby_files_labels(const LauncherModel* m, const char* text);
