/*
 * Holds the built-in keyframe clips for piece movement and turns them into poses. choose_motion
 * picks clips by piece kind, direction and strike, joins lift-off, flight and main clip into one
 * set of tracks, and derives the contact, travel and end times. moving_piece_pose then samples
 * those tracks at the elapsed time of the world's motion, while hover_pose plays the lift-off and
 * idle clips directly for a raised piece. Both sample through sample_track, a monotone cubic that
 * needs key times in strictly rising order. The clip table is built on first use and stays
 * unchanged, so pointers and spans into it remain valid.
 */
#include "velqa-world/clips.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

// Source form of a clip, owning its keys. Channel 0 is lift in units of kLiftUnit, channel 1 tilt
// in degrees and channel 2 size. Key times and marks are in clip seconds, before any speed factor.
// Of the marks, choose_motion reads only mark2, the moment of contact in strike clips; all three
// can extend the clip's duration.
struct ClipRow {
    std::string_view name;
    std::optional<float> mark1, mark2, mark3;
    std::array<std::vector<TrackKey>, kClipChannels> channels;
};

// Built once; the spans of the clips point into the rows, which never change.
struct ClipTable {
    std::vector<ClipRow> rows;
    std::vector<MotionClip> clips;

    ClipTable() {
        // choose_motion builds names as base, underscore, direction, so each base needs a row for
        // every direction it can get, or require_clip aborts. The elephant's xiang_yidong has only
        // up and down, because an elephant never gets left or right. A "_fly" row is optional: the
        // horse and elephant clips have none.
        rows = {
            {"qifei_sikao",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 0.0f}, {0.133333f, 1.0f}},
               {{0.0f, 0.0f}, {0.133333f, 0.0f}},
               {{0.0f, 1.0f}, {0.133333f, 1.15f}},
               {{0.0f, 1.2f}, {0.133333f, 0.95f}}}}},
            {"sikao",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.0f}, {0.5f, 1.074098f}, {1.0f, 1.138863f}, {1.5f, 1.074331f}, {2.0f, 1.0f}},
               {{0.0f, 0.0f}, {0.5f, 5.0f}, {1.0f, 0.0f}, {1.5f, -5.0f}, {2.0f, 0.0f}},
               {{0.0f, 1.15f}},
               {{0.0f, 0.95f}, {1.0f, 0.95f}, {2.0f, 0.95f}}}}},
            {"ju_pao_yidong_up",
             0.133333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.1f, 0.55f}, {0.133333f, 0.0f}},
               {{0.0f, 3.146f}, {0.1f, -11.571f}, {0.133333f, 0.0f}},
               {{0.0f, 1.15f}, {0.1f, 1.0f}},
               {{0.0f, 0.95f}, {0.1f, 1.2f}}}}},
            {"ju_pao_yidong_down",
             0.133333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.1f, 0.55f}, {0.133333f, 0.0f}},
               {{0.0f, 3.146f}, {0.1f, -11.571f}, {0.133333f, 0.0f}},
               {{0.0f, 1.15f}, {0.1f, 1.0f}},
               {{0.0f, 0.95f}, {0.1f, 1.2f}}}}},
            {"ju_pao_yidong_left",
             0.133333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.1f, 0.55f}, {0.133333f, 0.0f}},
               {{0.0f, 3.146f}, {0.1f, -11.571f}, {0.133333f, 0.0f}},
               {{0.0f, 1.15f}, {0.1f, 1.0f}},
               {{0.0f, 0.95f}, {0.1f, 1.2f}}}}},
            {"ju_pao_yidong_right",
             0.133333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.1f, 0.55f}, {0.133333f, 0.0f}},
               {{0.0f, 3.146f}, {0.1f, -11.571f}, {0.133333f, 0.0f}},
               {{0.0f, 1.15f}, {0.1f, 1.0f}},
               {{0.0f, 0.95f}, {0.1f, 1.2f}}}}},
            {"ma_xiang_yidong_up",
             0.366667f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.133333f, 1.7f}, {0.233333f, 2.0f}, {0.3f, 0.0f}, {0.333333f, 0.0f}},
               {{0.0f, -19.283899f},
                {0.133333f, -19.284f},
                {0.233333f, 0.0f},
                {0.3f, 20.0f},
                {0.333333f, 20.0f},
                {0.366667f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.2f}, {0.233333f, 1.3f}, {0.3f, 1.0f}, {0.333333f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.92f}, {0.233333f, 0.85f}, {0.3f, 1.2f}, {0.333333f, 1.2f}}}}},
            {"ma_xiang_yidong_down",
             0.366667f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.133333f, 1.7f}, {0.233333f, 2.0f}, {0.3f, 0.0f}, {0.333333f, 0.0f}},
               {{0.0f, -19.284f},
                {0.133333f, -19.284f},
                {0.233333f, 0.0f},
                {0.3f, 30.0f},
                {0.333333f, 30.0f},
                {0.366667f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.2f}, {0.233333f, 1.3f}, {0.3f, 1.0f}, {0.333333f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.92f}, {0.233333f, 0.85f}, {0.3f, 1.2f}, {0.333333f, 1.2f}}}}},
            {"ma_xiang_yidong_left",
             0.366667f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.133333f, 1.7f}, {0.233333f, 2.0f}, {0.3f, 0.0f}, {0.333333f, 0.0f}},
               {{0.0f, -19.284f},
                {0.133333f, -19.284f},
                {0.233333f, 0.0f},
                {0.3f, 20.0f},
                {0.333333f, 20.0f},
                {0.366667f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.2f}, {0.233333f, 1.3f}, {0.3f, 1.0f}, {0.333333f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.92f}, {0.233333f, 0.85f}, {0.3f, 1.2f}, {0.333333f, 1.2f}}}}},
            {"ma_xiang_yidong_right",
             0.366667f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.133333f, 1.7f}, {0.233333f, 2.0f}, {0.3f, 0.0f}, {0.333333f, 0.0f}},
               {{0.0f, -19.284f},
                {0.133333f, -19.284f},
                {0.233333f, 0.0f},
                {0.3f, 20.0f},
                {0.333333f, 20.0f},
                {0.366667f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.2f}, {0.233333f, 1.3f}, {0.3f, 1.0f}, {0.333333f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.92f}, {0.233333f, 0.85f}, {0.3f, 1.2f}, {0.333333f, 1.2f}}}}},
            {"ju_chi_up",
             std::nullopt,
             0.2f,
             0.3f,
             {{{{0.0f, 1.008546f}, {0.133333f, 2.646112f}, {0.2f, 0.55f}, {0.233333f, 0.407407f}, {0.3f, 0.0f}},
               {{0.0f, -19.283939f}, {0.133333f, 35.0f}, {0.2f, 50.0f}, {0.233333f, 50.0f}, {0.3f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.8f}, {0.2f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.85f}, {0.2f, 1.2f}}}}},
            {"ju_chi_down",
             std::nullopt,
             0.2f,
             0.3f,
             {{{{0.0f, 1.008546f}, {0.133333f, 2.416265f}, {0.2f, 0.544787f}, {0.3f, 0.0f}},
               {{0.0f, -19.284f}, {0.133333f, -25.0f}, {0.2f, 50.0f}, {0.233333f, 50.0f}, {0.3f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.8f}, {0.2f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.85f}, {0.2f, 1.2f}}}}},
            {"ju_chi_left",
             std::nullopt,
             0.2f,
             0.3f,
             {{{{0.0f, 1.0085f}, {0.133333f, 2.6827f}, {0.2f, 0.551281f}, {0.3f, 0.0f}},
               {{0.0f, -19.284f}, {0.133333f, 35.0f}, {0.2f, 50.0f}, {0.233333f, 50.0f}, {0.3f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.8f}, {0.2f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.85f}, {0.2f, 1.2f}}}}},
            {"ju_chi_right",
             std::nullopt,
             0.2f,
             0.3f,
             {{{{0.0f, 1.008546f}, {0.133333f, 2.846348f}, {0.2f, 0.559748f}, {0.3f, 0.0f}},
               {{0.0f, -19.284f}, {0.133333f, 35.0f}, {0.2f, 50.0f}, {0.233333f, 50.0f}, {0.3f, 0.0f}},
               {{0.0f, 1.15f}, {0.133333f, 1.8f}, {0.2f, 1.0f}},
               {{0.0f, 0.95f}, {0.133333f, 0.85f}, {0.2f, 1.2f}}}}},
            {"pao_chi_up",
             std::nullopt,
             0.2f,
             0.266667f,
             {{{{0.0f, 4.305846f}, {0.1f, 4.58699f}, {0.166667f, 0.55f}, {0.2f, 0.407407f}, {0.266667f, 0.0f}},
               {{0.0f, 30.0f}, {0.1f, 35.0f}, {0.166667f, -40.0f}, {0.2f, -40.0f}, {0.266667f, 0.0f}},
               {{0.0f, 1.6f}, {0.1f, 1.8f}, {0.166667f, 1.0f}},
               {{0.0f, 0.9f}, {0.1f, 0.9f}, {0.166667f, 1.2f}}}}},
            {"pao_chi_down",
             std::nullopt,
             0.2f,
             0.266667f,
             {{{{0.0f, 4.240312f}, {0.1f, 4.472566f}, {0.166667f, 0.55f}, {0.2f, 0.407407f}, {0.266667f, 0.0f}},
               {{0.0f, 30.0f}, {0.1f, 35.0f}, {0.166667f, -40.0f}, {0.2f, -40.0f}, {0.266667f, 0.0f}},
               {{0.0f, 1.6f}, {0.1f, 1.8f}, {0.166667f, 1.0f}},
               {{0.0f, 0.9f}, {0.1f, 0.9f}, {0.166667f, 1.2f}}}}},
            {"pao_chi_left",
             std::nullopt,
             0.2f,
             0.266667f,
             {{{{0.0f, 4.272899f}, {0.1f, 4.542558f}, {0.166667f, 0.55f}, {0.266667f, 0.0f}},
               {{0.0f, 30.0f}, {0.1f, 35.0f}, {0.166667f, -40.0f}, {0.2f, -40.0f}, {0.266667f, 0.0f}},
               {{0.0f, 1.6f}, {0.1f, 1.8f}, {0.166667f, 1.0f}},
               {{0.0f, 0.9f}, {0.1f, 0.9f}, {0.166667f, 1.2f}}}}},
            {"pao_chi_right",
             std::nullopt,
             0.2f,
             0.266667f,
             {{{{0.0f, 4.272899f}, {0.1f, 4.533173f}, {0.166667f, 0.55f}, {0.266667f, 0.0f}},
               {{0.0f, 30.0f}, {0.1f, 35.0f}, {0.166667f, -40.0f}, {0.2f, -40.0f}, {0.266667f, 0.0f}},
               {{0.0f, 1.6f}, {0.1f, 1.8f}, {0.166667f, 1.0f}},
               {{0.0f, 0.9f}, {0.1f, 0.9f}, {0.166667f, 1.2f}}}}},
            {"ma_xiang_chi_up",
             std::nullopt,
             0.5f,
             0.566667f,
             {{{{0.0f, 1.008546f}, {0.166667f, 2.312888f}, {0.433333f, 2.80203f}, {0.5f, 0.0f}},
               {{0.0f, -19.283899f}, {0.166667f, -19.284f}, {0.433333f, 30.0f}, {0.5f, 40.0f}, {0.566667f, 0.0f}},
               {{0.0f, 1.15f}, {0.166667f, 1.4f}, {0.433333f, 2.0f}, {0.5f, 1.0f}},
               {{0.0f, 0.95f}, {0.166667f, 0.92f}, {0.433333f, 0.85f}, {0.5f, 1.2f}}}}},
            {"ma_xiang_chi_down",
             std::nullopt,
             0.5f,
             0.566667f,
             {{{{0.0f, 1.008546f}, {0.2f, 2.300346f}, {0.433333f, 2.80203f}, {0.5f, 0.0f}},
               {{0.0f, -19.284f}, {0.2f, -19.284f}, {0.433333f, 30.0f}, {0.5f, 40.0f}, {0.566667f, 0.0f}},
               {{0.0f, 1.15f}, {0.2f, 1.558161f}, {0.433333f, 2.0f}, {0.5f, 1.0f}},
               {{0.0f, 0.95f}, {0.2f, 0.92f}, {0.433333f, 0.85f}, {0.5f, 1.2f}}}}},
            {"ma_xiang_chi_left",
             std::nullopt,
             0.5f,
             0.566667f,
             {{{{0.0f, 1.008546f}, {0.166667f, 2.224136f}, {0.433333f, 2.80203f}, {0.5f, 0.0f}},
               {{0.0f, -19.284f}, {0.166667f, -19.284f}, {0.433333f, 30.0f}, {0.5f, 40.0f}, {0.566667f, 0.0f}},
               {{0.0f, 1.15f}, {0.166667f, 1.619067f}, {0.433333f, 2.0f}, {0.5f, 1.0f}},
               {{0.0f, 0.95f}, {0.166667f, 0.92f}, {0.433333f, 0.85f}, {0.5f, 1.2f}}}}},
            {"ma_xiang_chi_right",
             std::nullopt,
             0.5f,
             0.566667f,
             {{{{0.0f, 1.008546f}, {0.166667f, 2.224136f}, {0.433333f, 2.80203f}, {0.5f, 0.0f}},
               {{0.0f, -19.284f}, {0.166667f, -19.284f}, {0.433333f, 30.0f}, {0.5f, 40.0f}, {0.566667f, 0.0f}},
               {{0.0f, 1.15f}, {0.166667f, 1.619067f}, {0.433333f, 2.0f}, {0.5f, 1.0f}},
               {{0.0f, 0.95f}, {0.166667f, 0.92f}, {0.433333f, 0.85f}, {0.5f, 1.2f}}}}},
            {"ju_pao_yidong_up_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.283899f}, {0.466667f, 3.146f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"ju_pao_yidong_down_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.466667f, 3.146f}},
               {{0.466667f, 1.15f}},
               {{0.466667f, 0.95f}}}}},
            {"ju_pao_yidong_left_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.466667f, 3.146f}},
               {{0.466667f, 1.15f}},
               {{0.466667f, 0.95f}}}}},
            {"ju_pao_yidong_right_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.466667f, 3.146f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"ju_chi_up_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.283899f}, {0.333333f, -18.952f}, {0.466667f, -19.283899f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"ju_chi_down_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.466667f, -19.284f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"ju_chi_right_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.466667f, -19.284f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"ju_chi_left_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.466667f, 1.008546f}},
               {{0.0f, -19.284f}, {0.3f, -19.284f}, {0.466667f, -19.284f}},
               {{0.0f, 1.15f}, {0.466667f, 1.15f}},
               {{0.0f, 0.95f}, {0.466667f, 0.95f}}}}},
            {"pao_chi_up_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.2f, 3.876027f}, {0.466667f, 4.305846f}},
               {{0.0f, -19.283899f}, {0.2f, 7.010424f}, {0.466667f, 30.0f}},
               {{0.0f, 1.15f}, {0.2f, 1.5f}, {0.466667f, 1.6f}},
               {{0.0f, 0.95f}, {0.466667f, 0.9f}}}}},
            {"pao_chi_down_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.2f, 3.829f}, {0.466667f, 4.240312f}},
               {{0.0f, -19.284f}, {0.2f, 7.0f}, {0.466667f, 30.0f}},
               {{0.0f, 1.15f}, {0.2f, 1.5f}, {0.466667f, 1.6f}},
               {{0.0f, 0.95f}, {0.466667f, 0.9f}}}}},
            {"pao_chi_left_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.2f, 3.915554f}, {0.466667f, 4.272899f}},
               {{0.0f, -19.284f}, {0.2f, 7.0f}, {0.466667f, 30.0f}},
               {{0.0f, 1.15f}, {0.2f, 1.5f}, {0.466667f, 1.6f}},
               {{0.0f, 0.95f}, {0.466667f, 0.9f}}}}},
            {"pao_chi_right_fly",
             std::nullopt,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.2f, 3.941268f}, {0.466667f, 4.272899f}},
               {{0.0f, -19.284f}, {0.2f, 7.0f}, {0.466667f, 30.0f}},
               {{0.0f, 1.15f}, {0.2f, 1.5f}, {0.466667f, 1.6f}},
               {{0.0f, 0.95f}, {0.466667f, 0.9f}}}}},
            {"xiang_yidong_up",
             0.433333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.166667f, 1.7f}, {0.3f, 2.0f}, {0.366667f, 0.0f}, {0.4f, 0.0f}},
               {{0.0f, -19.283899f},
                {0.166667f, -19.284f},
                {0.3f, 0.0f},
                {0.366667f, 20.0f},
                {0.4f, 20.0f},
                {0.433333f, 0.0f}},
               {{0.0f, 1.15f}, {0.166667f, 1.2f}, {0.3f, 1.3f}, {0.366667f, 1.0f}, {0.4f, 1.0f}},
               {{0.0f, 0.95f}, {0.166667f, 0.92f}, {0.3f, 0.85f}, {0.366667f, 1.2f}, {0.4f, 1.2f}}}}},
            {"xiang_yidong_down",
             0.433333f,
             std::nullopt,
             std::nullopt,
             {{{{0.0f, 1.008546f}, {0.166667f, 1.7f}, {0.3f, 2.0f}, {0.366667f, 0.0f}, {0.4f, 0.0f}},
               {{0.0f, -19.284f},
                {0.166667f, -19.284f},
                {0.3f, 0.0f},
                {0.366667f, 30.0f},
                {0.4f, 30.0f},
                {0.433333f, 0.0f}},
               {{0.0f, 1.15f}, {0.166667f, 1.2f}, {0.3f, 1.3f}, {0.366667f, 1.0f}, {0.4f, 1.0f}},
               {{0.0f, 0.95f}, {0.166667f, 0.92f}, {0.3f, 0.85f}, {0.366667f, 1.2f}, {0.4f, 1.2f}}}}},
        };
        // From here on rows must not be changed: the spans taken below point into the key vectors
        // it owns.
        clips.reserve(rows.size());
        // Iterating by reference matters, since spans taken from a copied row would dangle after
        // each pass.
        for (const auto& r : rows) {
            MotionClip c{r.name, r.mark1, r.mark2, r.mark3, {}};
            for (std::size_t ch = 0; ch < kClipChannels; ++ch) c.channels[ch] = r.channels[ch];
            clips.push_back(c);
        }
    }
};

// The function-local static is built on the first call, and C++ guarantees that this happens once
// even with several threads. Handing out a reference keeps everyone on the same object, the one
// the spans point into.
const ClipTable& table() {
    static const ClipTable t;
    return t;
}

// For clips that the code cannot do without. Optional ones, such as the flight clips, go through
// find_clip and a null check instead.
const MotionClip& require_clip(std::string_view name) {
    const MotionClip* c = find_clip(name);
    if (c == nullptr) {
        // The library is built in: a missing entry is a programming error.
        std::fprintf(stderr, "thiếu clip JJ %.*s\n", static_cast<int>(name.size()), name.data());
        std::abort();
    }
    return *c;
}

// Gives -1, 0 or 1; zero and NaN both give 0.
float sign_of(float v) { return static_cast<float>((v > 0.0f) - (v < 0.0f)); }

// Three-point one-sided end slope, kept monotone.
float end_slope(float h0, float h1, float d0, float d1) {
    // Extrapolates the slope at an end key from the two nearest segments, where h0 and d0 are the
    // length and slope of the outer one. With equal lengths this is (3*d0 - d1) / 2.
    float m = ((2.0f * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    // A slope against the outer segment would make the curve overshoot its end key, so it is
    // flattened. Example with equal lengths: d0 = 1 and d1 = 4 give -0.5, which becomes 0.
    if (d0 == 0.0f || sign_of(m) != sign_of(d0)) return 0.0f;
    // Where the curve turns at the next key, the slope is capped at three times that of the outer
    // segment. Example with equal lengths: d0 = 1 and d1 = -6 give 4.5, which becomes 3.
    if (sign_of(d0) != sign_of(d1) && std::fabs(m) > 3.0f * std::fabs(d0)) return 3.0f * d0;
    return m;
}

}  // namespace

std::span<const MotionClip> clip_library() { return table().clips; }

// Linear search by exact name; the first match wins. The pointer stays valid because the table is
// never modified after it is built.
const MotionClip* find_clip(std::string_view name) {
    for (const auto& c : table().clips)
        if (c.name == name) return &c;
    return nullptr;
}

float clip_duration(const MotionClip& clip) {
    float d = 0.0f;
    for (const auto& ch : clip.channels)
        if (!ch.empty()) d = std::max(d, ch.back().time);
    for (const auto& m : {clip.mark1, clip.mark2, clip.mark3})
        if (m) d = std::max(d, *m);
    return d;
}

// Monotone cubic interpolation: the curve passes through every key and does not overshoot between
// them, so a lift that ends on 0 does not dip below the board on the way. Key times must rise
// strictly, since the segment lengths are divisors. An empty track gives 0.
float sample_track(std::span<const TrackKey> keys, float t) {
    const std::size_t n = keys.size();
    if (n == 0) return 0.0f;
    // Outside the keys the end values are held. A track with a single key is therefore constant,
    // like the size channel of sikao at 1.15.
    if (t <= keys[0].time) return keys[0].value;
    if (t >= keys[n - 1].time) return keys[n - 1].value;

    // n >= 2 here.
    std::vector<float> h(n - 1), d(n - 1), m(n);
    // h[i] is the length of segment i and d[i] its average slope.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = keys[i + 1].time - keys[i].time;
        d[i] = (keys[i + 1].value - keys[i].value) / h[i];
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // The key is a local peak or valley, or touches a flat segment. A zero slope keeps the
        // curve from passing beyond the key's value.
        if (d[i - 1] * d[i] <= 0.0f) {
            m[i] = 0.0f;
        } else {
            // Weighted harmonic mean of the neighbouring slopes, which leans towards the flatter
            // one. With equal lengths and slopes 1 and 3 it gives 1.5, where the plain mean would
            // give 2.
            const float w1 = 2.0f * h[i] + h[i - 1];
            const float w2 = h[i] + 2.0f * h[i - 1];
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
        }
    }
    // With two keys there is no second segment, so the only one is passed twice. end_slope then
    // returns d[0] itself and the curve becomes a straight line.
    if (n == 2) {
        m[0] = end_slope(h[0], h[0], d[0], d[0]);
        m[1] = end_slope(h[0], h[0], d[0], d[0]);
    } else {
        m[0] = end_slope(h[0], h[1], d[0], d[1]);
        // Mirrors the first end: the outer segment is now the last one, so the arguments run
        // backwards from it.
        m[n - 1] = end_slope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
    }

    // Finds the segment whose end key is the first at or after t. The bound keeps j at n - 2 or
    // less, so that j + 1 is a valid key.
    std::size_t j = 0;
    while (j + 2 < n && t > keys[j + 1].time) ++j;
    // Cubic Hermite form on s from 0 to 1. The slopes are per second, hence the factor h[j]. At s
    // = 0 the sum is the left key's value and at s = 1 the right key's.
    const float s = (t - keys[j].time) / h[j];
    const float s2 = s * s, s3 = s2 * s;
    return keys[j].value * (2.0f * s3 - 3.0f * s2 + 1.0f) + h[j] * m[j] * (s3 - 2.0f * s2 + s) +
           keys[j + 1].value * (3.0f * s2 - 2.0f * s3) + h[j] * m[j + 1] * (s3 - s2);
}

// Builds the whole timeline of one move, starting at time 0. A lifted piece is already raised, so
// its lift-off is skipped. The moved piece and the elapsed time are not set here, yet
// moving_piece_pose needs both.
PieceMotion choose_motion(core::PieceKind kind, int dx, int dy, bool capture, bool lifted, bool gives_check) {
    // A quiet move that gives check is animated like a capture, but it gets no impact time further
    // down.
    const bool strike = capture || gives_check;
    std::string direction;
    // The longer axis decides and a tie goes to the vertical one; a horse move with dx = 2, dy =
    // -1 is "right". Elephants move diagonally and are always treated as vertical. Negative dy is
    // "up".
    if (kind == core::PieceKind::Elephant || std::abs(dy) >= std::abs(dx)) {
        direction = dy < 0 ? "up" : "down";
    } else {
        direction = dx < 0 ? "left" : "right";
    }

    std::string_view base;
    switch (kind) {
        case core::PieceKind::Elephant: base = strike ? "ma_xiang_chi" : "xiang_yidong"; break;
        case core::PieceKind::Horse: base = strike ? "ma_xiang_chi" : "ma_xiang_yidong"; break;
        case core::PieceKind::Cannon: base = strike ? "pao_chi" : "ju_pao_yidong"; break;
        default: base = strike ? "ju_chi" : "ju_pao_yidong"; break;
    }
    const std::string main_name = std::string(base) + "_" + direction;
    const MotionClip& main = require_clip(main_name);
    // Null for horse and elephant clips, which carry their jump in the main clip; the other bases
    // have a flight clip for each direction.
    const MotionClip* fly = find_clip(main_name + "_fly");
    const MotionClip& rise = require_clip("qifei_sikao");

    // Playback rate: clip times are divided by it, so a value below 1 slows the clips down.
    // Strikes run slowest and plain ju_pao_yidong slides fastest.
    const float speed = strike ? 0.85f : (base == "ju_pao_yidong" ? 1.53f : 1.0625f);

    struct Segment {
        const MotionClip* clip;
        float start;
    };
    // Clips in playing order with their start times on the move's timeline. t1 is the end of the
    // lift-off and t2 the start of the main clip; without a flight clip they are equal.
    std::vector<Segment> segments;
    float t1 = 0.0f;
    if (!lifted) {
        segments.push_back({&rise, 0.0f});
        // For a strike this is 0.133333 / 0.85, about 0.157 s. For a lifted piece t1 stays 0.
        t1 = rise.channels[0].back().time / speed;
    }
    float t2 = t1;
    if (fly != nullptr) {
        segments.push_back({fly, t1});
        // The flight clips last 0.466667 s, so in a strike from rest t2 is about 0.157 + 0.549 =
        // 0.706 s.
        t2 = t1 + clip_duration(*fly) / speed;
    }
    segments.push_back({&main, t2});

    // A raised piece starts where the lift-off ends; otherwise at rest.
    std::array<float, kClipChannels> start{0.0f, 0.0f, 1.0f, 1.2f};
    if (lifted)
        for (std::size_t c = 0; c < kClipChannels; ++c) start[c] = rise.channels[c].back().value;

    PieceMotion mo;
    // Joins the segments channel by channel, as each channel has its own key times.
    for (std::size_t c = 0; c < kClipChannels; ++c) {
        std::vector<TrackKey>& track = mo.tracks[c];
        float v = start[c];
        // Drops a key that is not later than the last one. At a seam the next clip's first key
        // falls on the same time as the previous clip's last, and the earlier key wins: the
        // lift-off's 1.0 stays and the flight's 1.008546 is left out. Without this, sample_track
        // would divide by a zero segment length.
        auto append = [&track](float time, float value) {
            if (!track.empty() && !(time > track.back().time + 1e-6f)) return;
            track.push_back({time, value});
        };
        for (const Segment& seg : segments) {
            const auto keys = seg.clip->channels[c];
            // A channel without keys holds the latest value, or the start pose when no segment
            // came before it.
            if (keys.empty()) {
                append(seg.start, v);
                continue;
            }
            for (const TrackKey& k : keys) {
                // Updated even when append drops the key, so v follows the clip's own keys.
                v = k.value;
                append(seg.start + k.time / speed, k.value);
            }
        }
    }

    // Looks for the highest lift key of the main clip; the first one wins among equals.
    const auto lift = main.channels[0];
    std::size_t peak = 0;
    for (std::size_t i = 1; i < lift.size(); ++i)
        if (lift[i].value > lift[peak].value) peak = i;
    // Landing is the first key after the peak with no lift left; if there is none, the last lift
    // key serves. In ma_xiang_yidong_up the peak is at 0.233333 and the landing at 0.3, although
    // the key at 0.333333 is zero as well.
    float touch = lift.back().time;
    for (std::size_t i = peak; i < lift.size(); ++i)
        if (lift[i].value <= 1e-6f) {
            touch = lift[i].time;
            break;
        }

    mo.direction = direction;
    // mark2 takes precedence over the landing found above. For ju_chi_up from rest, contact comes
    // at about 0.706 + 0.2 / 0.85 = 0.941 s; a horse's quiet move from rest has no mark2 and lands
    // at about 0.125 + 0.3 / 1.0625 = 0.408 s.
    mo.contact_time = t2 + (main.mark2 ? *main.mark2 : touch) / speed;
    if (capture) mo.impact = mo.contact_time;
    // The piece stays over its starting square until the lift-off is over.
    mo.travel_start = t1;
    if (strike) {
        mo.travel_end = fly != nullptr ? t2 : t2 + lift[peak].time;
    } else {
        // A quiet move crosses the board in the same fixed time whatever its distance or clip
        // speed; the remaining clip then plays over the destination.
        mo.travel_end = t1 + 0.11764706f;
    }
    mo.end_time = t2 + clip_duration(main) / speed;
    return mo;
}

// Gives no pose when nothing is moving or when the moving piece's id is not on the board. The
// piece's stored square is still the one it left, so it serves as the start of the path.
std::optional<PiecePose> moving_piece_pose(const BoardWorld& world) {
    if (!world.motion) return std::nullopt;
    const PieceMotion& mo = *world.motion;
    const core::Piece* mover = nullptr;
    for (const auto& p : world.pieces)
        if (p.id == mo.mv.piece_id) {
            mover = &p;
            break;
        }
    if (mover == nullptr) return std::nullopt;

    const float fx = square_x(mover->file), fz = square_z(mover->rank);
    const float tx = square_x(mo.mv.to_file), tz = square_z(mo.mv.to_rank);
    // Share of the travel time that has passed, clamped to 0..1 below so that the piece waits at
    // the start and stays at the destination.
    float u = (mo.elapsed - mo.travel_start) / (mo.travel_end - mo.travel_start);
    if (!(u > 0.0f)) u = 0.0f;  // also a zero-length travel before its start
    if (u > 1.0f) u = 1.0f;
    // Eases the path with 6u^5 - 15u^4 + 10u^3, whose speed and acceleration are zero at both
    // ends. A quarter of the time covers about 0.10 of the distance, half the time exactly half.
    const float s = u * u * u * (u * (6.0f * u - 15.0f) + 10.0f);

    // The fallback is needed because sample_track returns 0 for an empty track, which as a size
    // would make the piece vanish.
    auto sample = [&](std::size_t ch, float fallback) {
        return mo.tracks[ch].empty() ? fallback : sample_track(mo.tracks[ch], mo.elapsed);
    };
    float lift = sample(0, 0.0f);
    // The NaN test must be explicit, since NaN < 0 is false and would let it through into the
    // height.
    if (std::isnan(lift) || lift < 0.0f) lift = 0.0f;
    // Tilt keys are in degrees, the pose angles in radians.
    const float a = sample(1, 0.0f) * std::numbers::pi_v<float> / 180.0f;

    PiecePose pose;
    pose.x = fx + s * (tx - fx);
    pose.z = fz + s * (tz - fz);
    pose.y = lift * kLiftUnit + 0.001f;
    pose.size = sample(2, 1.0f);
    // Vertical moves tilt about x and horizontal ones about z, with opposite signs for opposite
    // directions. One set of tilt keys can thus lean a piece along its path either way: the 50
    // degrees in ju_chi_up become an rx of about -0.873.
    if (mo.direction == "down") {
        pose.rx = a;
    } else if (mo.direction == "up") {
        pose.rx = -a;
    } else if (mo.direction == "left") {
        pose.rz = a;
    } else if (mo.direction == "right") {
        pose.rz = -a;
    }
    return pose;
}

// Pose of a raised piece by the time since it was picked up, played at the clips' own speed. The
// tilt stays in degrees here, unlike the angles of moving_piece_pose.
HoverPose hover_pose(float age) {
    const MotionClip& rise = require_clip("qifei_sikao");
    const MotionClip& loop = require_clip("sikao");
    const float d = rise.channels[0].back().time;
    const MotionClip* clip = &rise;
    float t = age;
    // After the lift-off the idle clip repeats every 2 s: age 3.0 gives fmod(2.866667, 2.0) =
    // 0.866667. No jump shows, because the idle clip starts and ends on the values the lift-off
    // ends with.
    if (age >= d) {
        clip = &loop;
        t = std::fmod(age - d, loop.channels[0].back().time);
    }
    HoverPose pose;
    const auto& ch = clip->channels;
    pose.lift = ch[0].empty() ? 0.0f : sample_track(ch[0], t) * kLiftUnit;
    pose.tilt = ch[1].empty() ? 0.0f : sample_track(ch[1], t);
    // The fallback of 1.15 is the size of a raised piece at the end of the lift-off.
    pose.size = ch[2].empty() ? 1.15f : sample_track(ch[2], t);
    return pose;
}

}  // namespace velqa::world
