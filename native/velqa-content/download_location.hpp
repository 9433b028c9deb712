// Download locations: the strict syntax a base URL of lesson objects must have (HTTPS, a
// public lower-case host name, never an address literal or a local name, no path that
// climbs out), and the file URLs of the dataset host's repositories. Pure, any thread;
// each check says only yes or no.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velqa::content {

// The dataset host's name, a build setting (VELQA_DATASET_HOST).
std::string_view dataset_host();

bool is_valid_download_base_url(std::string_view url);
// 1 to 4 valid entries, no two equal.
bool validate_download_base_urls(std::span<const std::string> urls);
// https://(dataset host)/datasets/(owner)/(name)/resolve/(revision)/[more segments/]
bool is_dataset_mirror_url(std::string_view url);

}  // namespace velqa::content
