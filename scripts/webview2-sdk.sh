#!/usr/bin/env bash
# Restores the pinned Microsoft.Web.WebView2 package from NuGet (through
# `dotnet restore`) and lays out what the mingw-w64 build takes from it:
#   <dest>/include/WebView2.h, WebView2EnvironmentOptions.h
#   <dest>/x64/WebView2Loader.dll   (loaded at run time; see webview2_loader_windows.cpp)
# Nothing of it is committed. A second run with the same version does nothing.
# Usage: scripts/webview2-sdk.sh <dest>
set -euo pipefail
version="1.0.2903.40"
dest="${1:?usage: webview2-sdk.sh <dest>}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
stamp="$dest/version"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] &&
   [ -f "$dest/include/WebView2.h" ] && [ -f "$dest/x64/WebView2Loader.dll" ]; then
  exit 0
fi

if ! command -v dotnet >/dev/null; then
  echo "webview2-sdk: dotnet is needed to restore Microsoft.Web.WebView2 $version" >&2
  exit 1
fi

work="$dest/restore"
rm -rf "$work"
mkdir -p "$work"
# A throwaway project whose only purpose is to name the package for restore.
cat >"$work/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <!-- The SDK's own framework: restoring it needs no other package. -->
    <TargetFramework>net\$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$version" />
  </ItemGroup>
</Project>
EOF
echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$work/restore.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1 || {
  cat "$work/restore.log" >&2
  echo "webview2-sdk: could not restore Microsoft.Web.WebView2 $version" >&2
  exit 1
}

package="$work/packages/microsoft.web.webview2/$version/build/native"
rm -rf "$dest/include" "$dest/x64"
mkdir -p "$dest/include" "$dest/x64"
cp "$package/include/WebView2.h" "$package/include/WebView2EnvironmentOptions.h" "$dest/include/"
cp "$package/x64/WebView2Loader.dll" "$dest/x64/"
# WebView2.h includes "EventToken.h"; mingw-w64 ships it in lower case and
# this file system tells the two apart.
printf '#pragma once\n#include <eventtoken.h>\n' >"$dest/include/EventToken.h"
rm -rf "$work"
echo "$version" >"$stamp"
