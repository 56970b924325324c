Template 1, build 689, with new colours.
