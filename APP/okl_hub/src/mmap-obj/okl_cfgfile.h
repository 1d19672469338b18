/* configuration.json in the web root, assembled from the segment files. */
#ifndef OKL_CFGFILE_H
#define OKL_CFGFILE_H

#define OKL_CFGFILE_WEBROOT "/nandflash/webserver/thttpd/www"

/* Creates and builds every segment, then writes the document. */
void okl_manager_create_cfgfile(void);
void okl_manager_destroy_cfgfile(void);
/* Writes the document from the current segments; the previous one stays in place when
 * the new text cannot be written whole. */
void okl_manager_refresh_configuration_file(void);

#endif
