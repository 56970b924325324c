Template 2, build 612.
